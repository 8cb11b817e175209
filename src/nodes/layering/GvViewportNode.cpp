/*
 * Gives viewport nodes a field table that holds just the shared grouping fields.
 */
#include "nodes/layering/GvViewportNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvViewportNode, GvGroup)
GV_DEFINE_FIELD_TABLE(GvViewportNode)

GvViewportNode::GvViewportNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addGroupingFields(table);
}
