#pragma once

// The nodes of a bound avatar and the field-table indices of their events: where its position, rotation
// and scale go, the switch that shows or hides it, the node that hears of gestures and the one that hears
// "enterWorld" and the other notifications. An index is -1 when the node has no such event; the counted
// references keep wrapper nodes alive as long as the binding holds them.

#include <cstdint>
#include <vector>

#include "vrml/GvNode.h"

class GAvatarBinding {
public:
    GvNodeHandle gestureNode;
    int32_t gestureIndex = -1;
    int32_t chatGestureIndex = -1;
    // The numbered gesture inputs "set_gesture1", "set_gesture2", ... in order.
    std::vector<int32_t> gestureIndices;
    int32_t gestureChangedIndex = -1;
    GvNodeHandle gestureRoute;
    int32_t avatarSizeIndex = -1;
    GvNodeHandle transformNode;
    int32_t translationIndex = -1;
    int32_t rotationIndex = -1;
    int32_t scaleIndex = -1;
    GvNodeHandle switchNode;
    int32_t whichChoiceIndex = -1;
    GvNodeHandle touchSensor;
    int32_t isOverIndex = -1;
    int32_t touchTimeIndex = -1;
    GvNodeHandle eventNode;
};
