#pragma once

// The grouping base: a list of child nodes with the events that add and remove children, and an explicit
// bounding box. The scene root and the grouping node classes derive from it; each registers the fields in
// its own table.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"

class GTraversal;
class GvField;

class GvGroupingNode : public GvChildNode, public GvBoundedObject {
    RT_DECLARE_TYPE(GvGroupingNode);
    GV_DECLARE_FIELD_TABLE();

    ~GvGroupingNode() override;

    // Handlers of "addChildren" and "removeChildren": each node of the event once into, or out of, the
    // children; the children are then marked set and touched.
    int32_t addChildrenHandler(GvField* value);
    int32_t removeChildrenHandler(GvField* value);

    // The node's measured box; the declared one is GvBoundedObject::getBBox.
    using GvChildNode::getBBox;

    // Appends the child, null and repeats included.
    bool addChild(GvNode* child) override;
    // Listings of named nodes or of groups walk into the children; others show the group alone.
    int32_t doDisplayTree(GTraversal& traversal) override;

    // Hands the traversal to each pointing-device sensor among the children (a PROTO instance resolved to
    // its node), which pushes itself onto the sensor stack when enabled; the last answer, 0 when none.
    int32_t pushSensors(GTraversal& traversal);

    GvMFNode children;

protected:
    GvGroupingNode();

    // The fields of a group (children with their add and remove events, the box, metadata) for the
    // table of a class that has no others.
    void addGroupingFields(GvFieldTableBuilder& table);
};
