#pragma once

// What a grouping node asks of a pointing-device sensor among its children during a pointer pick. The
// sensor classes live above the scene-graph core, so groups and scenes reach them through this interface.

#include <cstdint>

class GTraversal;
class GvNode;

class GvPointingSensorControl {
public:
    // Arms the sensor for the hits below group (the grouping node that holds it): an enabled sensor goes
    // onto the traversal's sensor stack with group. 0 for a disabled sensor, else 1.
    virtual int32_t pushSensor(GTraversal& traversal, GvNode& group) = 0;

protected:
    ~GvPointingSensorControl() = default;
};
