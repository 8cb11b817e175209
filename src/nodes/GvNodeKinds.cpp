/*
 * Defines the type records and field tables of the node kinds, and the predicates that test a node
 * against them. The constructors fill their class's table through shared helpers, and classes with
 * a node list or a choice add those fields after the metadata. The two Switch classes differ in
 * the list they choose from and share the lookup itself. The predicates use run-time casts, so
 * derived classes count too.
 */
#include "nodes/GvNodeKinds.h"

RT_DEFINE_ABSTRACT_TYPE(GvLightNode, GvChildNode)
RT_DEFINE_ABSTRACT_TYPE(GvSwitch, GvChildNode)
RT_DEFINE_ABSTRACT_TYPE(GvSwitchX3D, GvChildNode)
RT_DEFINE_ABSTRACT_TYPE(GvLayer3D, GvChildNode)
RT_DEFINE_ABSTRACT_TYPE(GvLayer2D, GvChildNode)
RT_DEFINE_ABSTRACT_TYPE(GvCompositeTexture3D, GvNodeMetadata)
RT_DEFINE_ABSTRACT_TYPE(GvCompositeTexture2D, GvNodeMetadata)
RT_DEFINE_ABSTRACT_TYPE(GvProximitySensor, GvChildNode)
RT_DEFINE_ABSTRACT_TYPE(GvVisibilitySensor, GvChildNode)

GV_DEFINE_FIELD_TABLE(GvLightNode)
GV_DEFINE_FIELD_TABLE(GvSwitch)
GV_DEFINE_FIELD_TABLE(GvSwitchX3D)
GV_DEFINE_FIELD_TABLE(GvLayer3D)
GV_DEFINE_FIELD_TABLE(GvLayer2D)
GV_DEFINE_FIELD_TABLE(GvCompositeTexture3D)
GV_DEFINE_FIELD_TABLE(GvCompositeTexture2D)
GV_DEFINE_FIELD_TABLE(GvProximitySensor)
GV_DEFINE_FIELD_TABLE(GvVisibilitySensor)

namespace {

// Every table built here gets its metadata field through this helper, which keeps the X3D mark on
// it the same for all of them.
void addMetadataField(GvFieldTableBuilder& table, GvSFNode& metadata)
{
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}

GvNode* chosenChild(const GvMFNode& children, const GvSFInt32& whichChoice)
{
    // The index is passed on unchecked, so the null for -1 or an index past the end has to come
    // from get1Value.
    return children.get1Value(whichChoice.getValue());
}

// Builds the table of a class whose only own field is a node list.
template <class Node>
void buildChildrenTable(Node& node, const wchar_t* listName)
{
    // The table and first-instance statics are named through Node, so each class fills its own
    // table although the code is shared. Node must have members called metadata and children.
    GvFieldTableBuilder table(&node, Node::fieldTable, Node::firstInstance, &Node::destroyFieldTable);
    addMetadataField(table, node.metadata);
    table.addField(listName, node.children, GvFieldEntry::kExposedField);
}

// For classes that add no field beyond metadata; one that gains a field needs its own builder
// code, as the Switch classes have.
template <class Node>
void buildMetadataTable(Node& node)
{
    GvFieldTableBuilder table(&node, Node::fieldTable, Node::firstInstance, &Node::destroyFieldTable);
    addMetadataField(table, node.metadata);
}

}  // namespace

GvLightNode::GvLightNode()
{
    buildMetadataTable(*this);
}

GvSwitch::GvSwitch()
{
    // Nothing is chosen until whichChoice says otherwise.
    whichChoice.setValue(-1);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"choice", choice, GvFieldEntry::kExposedField);
    table.addField(L"whichChoice", whichChoice, GvFieldEntry::kExposedField);
}

GvNode* GvSwitch::getEffectiveNode(bool self)
{
    // With self true the Switch answers for itself whatever is chosen; otherwise the result is the
    // chosen child and may be null.
    return self ? this : chosenChild(choice, whichChoice);
}

GvSwitchX3D::GvSwitchX3D()
{
    // As in GvSwitch, -1 stands for no choice; 0 would select the first child.
    whichChoice.setValue(-1);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addField(L"whichChoice", whichChoice, GvFieldEntry::kExposedField);
}

GvNode* GvSwitchX3D::getEffectiveNode(bool self)
{
    return self ? this : chosenChild(children, whichChoice);
}

GvLayer3D::GvLayer3D()
{
    buildChildrenTable(*this, L"children");
}

GvLayer2D::GvLayer2D()
{
    buildChildrenTable(*this, L"children");
}

GvCompositeTexture3D::GvCompositeTexture3D()
{
    buildChildrenTable(*this, L"children");
}

GvCompositeTexture2D::GvCompositeTexture2D()
{
    buildChildrenTable(*this, L"children");
}

GvProximitySensor::GvProximitySensor()
{
    buildMetadataTable(*this);
}

GvVisibilitySensor::GvVisibilitySensor()
{
    buildMetadataTable(*this);
}

bool gvIsLightNode(const GvNode* node)
{
    return rtCast<GvLightNode>(node) != nullptr;
}

bool gvIsSwitchNode(const GvNode* node)
{
    // GvSwitchX3D does not derive from GvSwitch, so one cast cannot cover both.
    return rtCast<GvSwitch>(node) != nullptr || rtCast<GvSwitchX3D>(node) != nullptr;
}

bool gvStartsSubScene(const GvNode* node)
{
    // The four classes have no common base that sets them apart from other nodes, so a new kind
    // that starts its own scene must be added here.
    return rtCast<GvLayer3D>(node) != nullptr || rtCast<GvLayer2D>(node) != nullptr ||
           rtCast<GvCompositeTexture3D>(node) != nullptr || rtCast<GvCompositeTexture2D>(node) != nullptr;
}
