#include "vrml/GvMetadata.h"

RT_DEFINE_ABSTRACT_TYPE(GvMetadataObject, GvNode)
RT_DEFINE_TYPE(GvMetadataDouble, GvMetadataObject)
RT_DEFINE_TYPE(GvMetadataFloat, GvMetadataObject)
RT_DEFINE_TYPE(GvMetadataInteger, GvMetadataObject)
RT_DEFINE_TYPE(GvMetadataSet, GvMetadataObject)
RT_DEFINE_TYPE(GvMetadataString, GvMetadataObject)

GV_DEFINE_FIELD_TABLE(GvMetadataObject)
GV_DEFINE_FIELD_TABLE(GvMetadataDouble)
GV_DEFINE_FIELD_TABLE(GvMetadataFloat)
GV_DEFINE_FIELD_TABLE(GvMetadataInteger)
GV_DEFINE_FIELD_TABLE(GvMetadataSet)
GV_DEFINE_FIELD_TABLE(GvMetadataString)

namespace {

void addObjectFields(GvFieldTableBuilder& table, GvMetadataObject& node)
{
    table.addField(L"metadata", node.metadata, GvFieldEntry::kExposedField);
    table.addField(L"name", node.name, GvFieldEntry::kExposedField);
    table.addField(L"reference", node.reference, GvFieldEntry::kExposedField);
}

// Each metadata class registers the three common fields and its "value" in its own table.
template <class Node>
void buildTable(Node& node)
{
    GvFieldTableBuilder table(&node, Node::fieldTable, Node::firstInstance, &Node::destroyFieldTable);
    addObjectFields(table, node);
    table.addField(L"value", node.value, GvFieldEntry::kExposedField);
}

}  // namespace

GvMetadataObject::GvMetadataObject()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addObjectFields(table, *this);
}

bool GvMetadataObject::addChild(GvNode* child)
{
    if (rtCast<GvMetadataObject>(child) == nullptr)
        return false;
    metadata.setValue(child, true);
    return true;
}

GvMetadataDouble::GvMetadataDouble()
{
    buildTable(*this);
}

GvMetadataFloat::GvMetadataFloat()
{
    buildTable(*this);
}

GvMetadataInteger::GvMetadataInteger()
{
    buildTable(*this);
}

GvMetadataSet::GvMetadataSet()
{
    buildTable(*this);
}

bool GvMetadataSet::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    const bool added = value.addUnique(child);
    value.setDefault(false);
    value.touch();
    return added;
}

GvMetadataString::GvMetadataString()
{
    buildTable(*this);
}
