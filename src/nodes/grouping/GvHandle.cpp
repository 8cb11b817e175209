#include "nodes/grouping/GvHandle.h"

RT_DEFINE_TYPE(GvHandle, GvGroup)
GV_DEFINE_FIELD_TABLE(GvHandle)

GvHandle::GvHandle()
{
    clearFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}
