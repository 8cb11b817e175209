/*
 * Registers the scheduling fields of a group and nothing more. The constructor is the only method
 * defined, so walks behave as in GvGroup, and the values of priority, costart, coend and meet do
 * not alter them here.
 */
#include "nodes/grouping/GvTemporalGroup.h"

RT_DEFINE_TYPE(GvTemporalGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvTemporalGroup)

GvTemporalGroup::GvTemporalGroup()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kField = GvFieldEntry::kField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr int32_t none = -1;
    // The numbers after kNodeTag agree with the codes below: the first code column runs from 0 to
    // 4, the next two from 0 to 3, and the last is unused. Codes and counts have to change
    // together.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 4, 4, 0);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler), 0, 0);
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler), 0, 1);
    table.addFieldWithCodes(L"priority", priority, kExposed, 0, 0, 2, 0, none, 3);
    table.addFieldWithCodes(L"children", children, kExposed, 0, 1, 3, 1, none);
    table.addFieldWithCodes(L"costart", costart, kField, 0, 2, none, none, none);
    table.addFieldWithCodes(L"coend", coend, kField, 0, 3, none, none, none);
    table.addFieldWithCodes(L"meet", meet, kField, 0, 4, none, none, none);
    // isActive and activeChild are outputs, so they have a code in the third column only.
    table.addFieldWithCodes(L"isActive", isActive, kOut, 0, none, none, 2, none);
    table.addFieldWithCodes(L"activeChild", activeChild, kOut, 0, none, none, 3, none);
    table.addFieldWithCodes(L"bboxSize", bboxSize, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, kExposed, 0, none, none, none, none);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none);
    table.completeCoding();
}
