/*
 * Moves and turns a camera by rewriting its eye, target and up in place. Straight moves pass
 * through translate, which shifts eye and target together so that the view direction and distance
 * are kept. Turns rotate the eye-to-target offset or up through one helper that builds an
 * axis-angle matrix. Directions are made unit before they are scaled, so an amount is a distance
 * in world units.
 */
#include "navigation/GCameraMotion.h"

#include <cmath>

#include "base/Matrix.h"
#include "traversal/GCamera.h"

namespace {

// v turned by angle about the axis through the origin; v unchanged for an axis of no usable length.
Point3<float> rotatedAbout(const Point3<float>& v, const Point3<float>& axis, float angle)
{
    const float length = axis.length();
    // The negated test rejects a NaN length as well as zero; the second rejects an infinite one.
    // None of them could give a unit axis.
    if (!(length > 0.0f) || !std::isfinite(length))
        return v;
    Matrix turn;
    turn.setAxisAngle(axis.normalized(), angle);
    Point3<float> out{};
    turn.transformVector(v, out);
    return out;
}

// The target turned about the axis through the eye.
void turnTargetAbout(GCamera& camera, const Point3<float>& axis, float angle)
{
    camera.target = camera.eye + rotatedAbout(camera.target - camera.eye, axis, angle);
}

}  // namespace

namespace GCameraMotion {

Point3<float> horizontalSideVector(const GCamera& camera)
{
    // With a unit defaultUp the length is the sine of the angle between it and the view, so it
    // shrinks to zero when looking straight along defaultUp.
    return camera.defaultUp.cross((camera.eye - camera.target).normalized());
}

Point3<float> unitHorizontalSideVector(const GCamera& camera)
{
    return horizontalSideVector(camera).normalized();
}

void translate(GCamera& camera, const Point3<float>& v)
{
    camera.eye += v;
    camera.target += v;
    camera.invalidate();
}

void moveSideways(GCamera& camera, float amount, bool horizontal)
{
    if (amount == 0.0f)
        return;
    const Point3<float> side = horizontal ? horizontalSideVector(camera) : camera.getSideVector();
    translate(camera, side.normalized() * amount);
}

void moveUp(GCamera& camera, float amount)
{
    translate(camera, camera.up.normalized() * amount);
}

void moveForward(GCamera& camera, float amount, bool horizontal)
{
    // With defaultUp (0,1,0), eye (0,0,10) and target at the origin, the side is (1,0,0) and the
    // cross product gives (0,0,-1), towards the target.
    const Point3<float> direction = horizontal
                                        ? camera.defaultUp.cross(unitHorizontalSideVector(camera)).normalized()
                                        : (camera.target - camera.eye).normalized();
    translate(camera, direction * amount);
}

void dolly(GCamera& camera, float x, float y, float z)
{
    moveSideways(camera, x, false);
    moveUp(camera, y);
    moveForward(camera, z, false);
}

void turn(GCamera& camera, float angle, bool useDefaultUp)
{
    if (angle == 0.0f)
        return;
    turnTargetAbout(camera, useDefaultUp ? camera.defaultUp : camera.up, angle);
    camera.invalidate();
}

void pitch(GCamera& camera, float angle)
{
    if (angle == 0.0f)
        return;
    turnTargetAbout(camera, camera.getSideVector().normalized(), angle);
    // Up follows the new view, perpendicular to it and to the side.
    const Point3<float> side = camera.getSideVector().normalized();
    const Point3<float> view = (camera.eye - camera.target).normalized();
    // The order of the factors matters: view (0,0,1) cross side (1,0,0) gives (0,1,0), while the
    // reverse would turn the camera upside down.
    camera.up = view.cross(side).normalized();
    camera.invalidate();
}

void roll(GCamera& camera, float angle)
{
    if (angle == 0.0f)
        return;
    camera.up = rotatedAbout(camera.up, (camera.eye - camera.target).normalized(), angle).normalized();
    camera.invalidate();
}

}  // namespace GCameraMotion
