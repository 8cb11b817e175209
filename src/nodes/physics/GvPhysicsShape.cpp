#include "nodes/physics/GvPhysicsShape.h"

RT_DEFINE_TYPE(GvPhysicsShape, GvShape)
GV_DEFINE_FIELD_TABLE(GvPhysicsShape)

GvPhysicsShape::GvPhysicsShape()
{
    mode.setValue(GString(L"auto"));
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 5, 5, 1);
    constexpr int32_t E = GvFieldEntry::kExposedField;
    const int32_t none = -1;
    table.addFieldWithCodes(L"appearance", appearance, E, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"geometry", geometry, E, 0, 1, 1, 1, none);
    table.addFieldWithCodes(L"mass", mass, E, 0, 2, 2, 2, 0);
    table.addFieldWithCodes(L"mode", mode, E, 0, 3, 3, 3, none);
    table.addFieldWithCodes(L"collision_geometry", collision_geometry, E, 0, 4, 4, 4, none);
    table.addFieldWithCodes(L"bboxSize", bboxSize, E, 0, none, none, none, none);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, E, 0, none, none, none, none);
    table.addFieldWithCodes(L"metadata", metadata, E, GvFieldEntry::kX3dField, none, none, none, none);
    table.completeCoding();
}
