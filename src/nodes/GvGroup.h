#pragma once

// The grouping base: a list of child nodes with the events that add and remove children, and an explicit
// bounding box. The scene root and the grouping node classes derive from it.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"

class GTraversal;
class GvField;

class GvGroup : public GvChildNode, public GvBoundedObject {
    RT_DECLARE_TYPE(GvGroup);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 45;

    GvGroup();
    ~GvGroup() override;

    // Handlers of "addChildren" and "removeChildren": each node of the event once into, or out of, the
    // children; the children are then marked set and touched.
    int32_t addChildrenHandler(GvField* value);
    int32_t removeChildrenHandler(GvField* value);

    // Appends a child once; null is refused.
    bool addChild(GvNode* child) override;

    // Pushes the enabled pointing-device sensors among the children onto the traversal's sensor stack;
    // the number pushed, 0 when the group has none.
    int32_t pushSensors(GTraversal& traversal);
    // Installed by the sensor classes, which own the sensor stack; without it there is nothing to push.
    using SensorPusher = int32_t (*)(GvGroup& group, GTraversal& traversal);
    static SensorPusher sensorPusher;

    GvMFNode children;

};
