#include "nodes/lighting/GvLightNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvLightNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvLightNode)

GvLightNode::GvLightNode()
{
    setFlag(kLight | kListedFirst);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}
