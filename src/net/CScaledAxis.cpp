/*
 * Converts rotations between axis plus angle and one vector whose length carries the angle. Axis
 * (0, 0, 2) with angle 3 gives scale 1.5 and (0, 0, 3), which comes back as axis (0, 0, 1), angle
 * 3.
 */
#include "net/CScaledAxis.h"

#include <cmath>

Point3<float> rotationToScaledAxis(const Rotation& rotation)
{
    const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z);
    const float scale = length == 0 ? rotation.angle : rotation.angle * (1 / length);
    return {rotation.x * scale, rotation.y * scale, rotation.z * scale};
}

Rotation scaledAxisToRotation(const Point3<float>& scaled)
{
    const float length = std::sqrt(scaled.x * scaled.x + scaled.y * scaled.y + scaled.z * scaled.z);
    Rotation rotation{};
    // Dividing by a zero length would put NaN in the axis.
    if (length == 0)
        return rotation.set(scaled.x, scaled.y, scaled.z, 0);
    return rotation.set(scaled.x / length, scaled.y / length, scaled.z / length, length);
}
