#include "nodes/nurbs/GvNurbsPatchSurface.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvNurbsPatchSurface, GvNurbsSurfaceGeometryNode)
GV_DEFINE_FIELD_TABLE(GvNurbsPatchSurface)

GvNurbsPatchSurface::GvNurbsPatchSurface()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"uDimension", uDimension, kExposed);
    table.addField(L"vDimension", vDimension, kExposed);
    table.addField(L"controlPoint", controlPoint, kExposed);
    table.addField(L"weight", weight, kExposed);
    table.addField(L"texCoord", texCoord, kExposed);
    table.addField(L"uOrder", uOrder, kExposed);
    table.addField(L"vOrder", vOrder, kExposed);
    table.addField(L"uKnot", uKnot, kExposed);
    table.addField(L"vKnot", vKnot, kExposed);
    table.addField(L"uClosed", uClosed, kExposed);
    table.addField(L"vClosed", vClosed, kExposed);
    table.addField(L"uTessellation", uTessellation, kExposed);
    table.addField(L"vTessellation", vTessellation, kExposed);
    table.addField(L"solid", solid, kExposed);
    table.addField(L"ccw", ccw, kExposed);
    // These carry no default mark, so that writers keep them.
    for (GvField* field : {static_cast<GvField*>(&uDimension), static_cast<GvField*>(&vDimension),
                           static_cast<GvField*>(&uTessellation), static_cast<GvField*>(&vTessellation),
                           static_cast<GvField*>(&uOrder), static_cast<GvField*>(&vOrder),
                           static_cast<GvField*>(&solid)})
        field->setDefault(false);
}
