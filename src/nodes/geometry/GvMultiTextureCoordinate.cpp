/*
 * Defines a node that gathers texture-coordinate sources of mixed kinds in one list. The
 * constructor enters that list and the metadata in the field table; addChild keeps the kinds it
 * accepts and passes other nodes to the base class.
 */
#include "nodes/geometry/GvMultiTextureCoordinate.h"

#include "geometry/GTexCoordGen.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/geometry/GvTextureCoordinateNode.h"

RT_DEFINE_TYPE(GvMultiTextureCoordinate, GvGeometryAttribute)
GV_DEFINE_FIELD_TABLE(GvMultiTextureCoordinate)

GvMultiTextureCoordinate::GvMultiTextureCoordinate()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"coord", coord, GvFieldEntry::kExposedField);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}

bool GvMultiTextureCoordinate::addChild(GvNode* child)
{
    // Null stops here, so neither the casts nor the base class see it.
    if (child == nullptr)
        return false;
    // Generator nodes are known by the generator part they carry, not by class.
    const bool accepted = rtCast<GvTextureCoordinateNode>(child) != nullptr ||
                          dynamic_cast<GTexCoordGen*>(child) != nullptr || rtCast<GvCoordinate>(child) != nullptr ||
                          rtCast<GvNormal>(child) != nullptr || rtCast<GvColor>(child) != nullptr;
    if (!accepted)
        return GvGeometryAttribute::addChild(child);
    // Children keep their order of arrival and no duplicate check is made here, so a node added
    // twice is appended twice.
    coord.append(child);
    coord.setDefault(false);
    coord.touch();
    return true;
}
