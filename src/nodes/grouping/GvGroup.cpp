#include "nodes/grouping/GvGroup.h"

RT_DEFINE_TYPE(GvGroup, GvGroupingNode)
GV_DEFINE_FIELD_TABLE(GvGroup)

GvGroup::GvGroup()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kField);
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kField);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField);
}

GvGroup::~GvGroup() = default;
