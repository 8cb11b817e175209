#pragma once

// What the per-frame depth fit of the cameras (GCamera::updateDepthRange) reads from the browser besides
// the cameras themselves.

#include "base/BBox.h"

struct GDepthRangeInputs {
    // World-scale navigation values of the bound NavigationInfo.
    float visibilityLimit = 0.0f;
    bool noVisibilityLimit = true;
    float avatarNearDistance = 0.0f;
    // The level-of-detail factor ("lodScale"): scales the visibility limit into a far distance.
    float visibilityFactor = 1.0f;
    // A geographic world keeps the depth range it has.
    bool geoMode = false;
};

// The world's bounding box, brought up to date only when the depth fit needs it.
class GWorldBoxSource {
public:
    virtual const BBox& updateWorldBox() = 0;

protected:
    ~GWorldBoxSource() = default;
};
