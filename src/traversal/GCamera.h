#pragma once

// The camera as far as the traversals read it: eye, target and up, the projection window in the target
// plane, the projection kind and the clipping distances.

#include "base/GPoint.h"

class GCamera {
public:
    Point3<float> eye{0.0f, 0.0f, 2.0f};
    Point3<float> target{0.0f, 0.0f, 0.0f};
    Point3<float> up{0.0f, 1.0f, 0.0f};
    double windowWidth = 2.0;
    double windowHeight = 2.0;
    bool perspective = true;
    bool orthographic = false;
    double nearDistance = 0.008;
    double farDistance = 8.0;
};
