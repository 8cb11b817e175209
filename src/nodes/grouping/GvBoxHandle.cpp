/*
 * Registers the field table through which a handle's inherited box and children fields are
 * reached; the handling itself comes from GvHandle.
 */
#include "nodes/grouping/GvBoxHandle.h"

RT_DEFINE_TYPE(GvBoxHandle, GvHandle)
GV_DEFINE_FIELD_TABLE(GvBoxHandle)

GvBoxHandle::GvBoxHandle()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}
