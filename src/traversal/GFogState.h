#pragma once

// The fog record each back end keeps and sends to its device as a whole. The mode is in the back end's
// own code ("exp" by default in both).

#include <cstdint>

#include "base/GPoint.h"

class GFogState {
public:
    GFogState() { init(); }

    void init();

    bool on;
    // The fog distance is the radial distance from the eye instead of the depth along the view direction.
    bool rangeBased;
    // The fog colour is the current clear colour instead of color.
    bool useClearColor;
    int32_t mode;
    float start;
    float end;
    float density;
    Point4<float> color;
};
