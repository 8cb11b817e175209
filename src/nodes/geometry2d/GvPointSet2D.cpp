#include "nodes/geometry2d/GvPointSet2D.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvPointSet2D, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvPointSet2D)

GvPointSet2D::GvPointSet2D()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 2, 2, 0);
    table.addFieldWithCodes(L"color", color, kExposed, 0, 0, 0, 0, -1);
    table.addFieldWithCodes(L"coord", coord, kExposed, 0, 1, 1, 1, -1);
    addMetadataEntry(table, metadata);
    table.completeCoding();
}
