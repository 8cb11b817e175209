#include "vrml/GvGroupingNode.h"

#include "vrml/GTraversal.h"
#include "vrml/GvField.h"
#include "vrml/GvPointingSensorControl.h"

RT_DEFINE_ABSTRACT_TYPE(GvGroupingNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvGroupingNode)

GvGroupingNode::GvGroupingNode()
{
    setFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addGroupingFields(table);
}

void GvGroupingNode::addGroupingFields(GvFieldTableBuilder& table)
{
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kExposedField);
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kExposedField);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
}

GvGroupingNode::~GvGroupingNode() = default;

int32_t GvGroupingNode::addChildrenHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr)
        return 0;
    int32_t added = 0;
    for (int32_t i = 0; i < nodes->getCount(); ++i) {
        GvNode* node = nodes->get1Value(i);
        if (node != nullptr && children.addUnique(node))
            ++added;
    }
    if (added > 0) {
        children.setDefault(false);
        children.touch();
        setRedraw();
    }
    return added;
}

int32_t GvGroupingNode::removeChildrenHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr)
        return 0;
    int32_t removed = 0;
    if (nodes == &children) {
        // Removing entries one by one from the list being walked would skip every other one.
        removed = children.getCount();
        children.removeAll();
    } else {
        for (int32_t i = 0; i < nodes->getCount(); ++i) {
            if (children.remove(nodes->get1Value(i)))
                ++removed;
        }
    }
    if (removed > 0) {
        children.setDefault(false);
        children.touch();
        setRedraw();
    }
    return removed;
}

bool GvGroupingNode::addChild(GvNode* child)
{
    // A node listed twice (USE) is two children; a null entry stays for the hooks to skip.
    children.append(child);
    children.setDefault(false);
    children.touch();
    return true;
}

int32_t GvGroupingNode::doDisplayTree(GTraversal& traversal)
{
    const int32_t mode = traversal.displayTreeMode();
    if (mode != GTraversal::kNamedOnly && mode != GTraversal::kGroupsOnly)
        return 1;
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* child = children.get1Value(i))
            result = child->traverse(traversal);
    }
    return result;
}

int32_t GvGroupingNode::pushSensors(GTraversal& traversal)
{
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        GvNode* child = children.get1Value(i);
        GvNode* effective = child != nullptr ? child->getEffectiveNode(false) : nullptr;
        if (auto* sensor = dynamic_cast<GvPointingSensorControl*>(effective))
            result = sensor->pushSensor(traversal, *this);
    }
    return result;
}
