#include "nodes/grouping/GvGroup.h"

RT_DEFINE_TYPE(GvGroup, GvGroupingNode)
GV_DEFINE_FIELD_TABLE(GvGroup)

GvGroup::GvGroup()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag);
    addGroupingFields(table);
}

GvGroup::~GvGroup() = default;
