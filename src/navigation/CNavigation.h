#pragma once

// The browser's navigation controller: the browser and the camera it moves, the mode codes, the switches the
// browser reads and sets, and the rotation centre.

#include <cstdint>

#include "base/GPoint.h"

class GCamera;
class GvBrowserServices;

class CNavigation {
public:
    // Marks the centre as set explicitly rather than picked from geometry.
    void setRotationCenter(const Point3<float>& point);

    GvBrowserServices* player = nullptr;  // not owned
    GCamera* camera = nullptr;  // not owned: the browser's navigation camera

    int32_t mode = 1;  // walk
    int32_t effectiveMode = 1;
    bool groundDetection = true;
    bool collisionDetection = true;
    bool gravity = false;  // stays off until a mode is set

    Point3<float> rotationCenter{};
    bool rotationCenterFromInfo = false;
    bool centerExplicit = true;
};
