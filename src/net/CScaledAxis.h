#pragma once

// Rotations on the collaboration wire: the axis scaled by the angle, three floats.

#include "base/GPoint.h"
#include "base/Rotation.h"

// (x, y, z) · angle / |axis|; a zero axis gives (0, 0, 0) scaled by the angle, that is (0, 0, 0).
Point3<float> rotationToScaledAxis(const Rotation& rotation);
// The unit axis and the length as the angle; a zero vector gives axis (0, 0, 0) and angle 0.
Rotation scaledAxisToRotation(const Point3<float>& scaled);

// A participant's pose as the wire carries it: position, then orientation as a scaled axis.
struct CPose {
    Point3<float> position{0, 0, 0};
    Point3<float> scaledAxis{0, 0, 0};
};
