/*
 * Holds a group's child list and changes it through the two event handlers and addChild. Each of
 * them marks the children as set and touches them only when the list really changed, so an event
 * without effect causes no notification. Sensor pushing is delegated to a function pointer that
 * starts out null and is shared by all groups.
 */
#include "nodes/GvGroup.h"

#include "vrml/GvField.h"

RT_DEFINE_TYPE(GvGroup, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvGroup)

GvGroup::SensorPusher GvGroup::sensorPusher = nullptr;

GvGroup::GvGroup()
{
    setFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroup::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroup::removeChildrenHandler));
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kField);
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kField);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField);
}

GvGroup::~GvGroup() = default;

int32_t GvGroup::addChildrenHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    // An event value of another field type changes nothing and counts as 0.
    if (nodes == nullptr)
        return 0;
    int32_t added = 0;
    for (int32_t i = 0; i < nodes->getCount(); ++i) {
        GvNode* node = nodes->get1Value(i);
        // Nodes already present are not counted: with children A, an event of A, B, B adds one
        // node and returns 1.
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

int32_t GvGroup::removeChildrenHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr)
        return 0;
    int32_t removed = 0;
    for (int32_t i = 0; i < nodes->getCount(); ++i) {
        // Only nodes that were in the list count, so the result can be smaller than the event's
        // node count.
        if (children.remove(nodes->get1Value(i)))
            ++removed;
    }
    if (removed > 0) {
        children.setDefault(false);
        children.touch();
        setRedraw();
    }
    return removed;
}

bool GvGroup::addChild(GvNode* child)
{
    if (child == nullptr || !children.addUnique(child))
        return false;
    // Unlike the event handlers, this path does not call setRedraw; a caller that needs a new
    // frame has to ask for it.
    children.setDefault(false);
    children.touch();
    return true;
}

int32_t GvGroup::pushSensors(GTraversal& traversal)
{
    return sensorPusher != nullptr ? sensorPusher(*this, traversal) : 0;
}
