/*
 * Makes the abstract surface base usable as a node by registering its fields; the shell, drawing
 * and bounds come from the base class, whose constructor has already set both orders to 3 and ccw
 * to true when this one runs.
 */
#include "nodes/nurbs/GvNurbsPatchSurface.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvNurbsPatchSurface, GvNurbsSurfaceGeometryNode)
GV_DEFINE_FIELD_TABLE(GvNurbsPatchSurface)

GvNurbsPatchSurface::GvNurbsPatchSurface()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    GvNurbsSurfaceHooks::addSurfaceFields(table, *this, kExposed);
    // These carry no default mark, so that writers keep them.
    for (GvField* field : {static_cast<GvField*>(&uDimension), static_cast<GvField*>(&vDimension),
                           static_cast<GvField*>(&uTessellation), static_cast<GvField*>(&vTessellation),
                           static_cast<GvField*>(&uOrder), static_cast<GvField*>(&vOrder),
                           static_cast<GvField*>(&solid)})
        field->setDefault(false);
}
