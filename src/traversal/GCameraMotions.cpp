// The camera's elementary motions and the command dispatcher of the view commands' camera words.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "traversal/GCamera.h"

namespace {

Point3<float> rotatedAbout(const Point3<float>& v, const Point3<float>& axis, float angle)
{
    return GCamera::rotateVector(v, axis, angle);
}

// p turned about the line through centre along axis.
Point3<float> rotatedAboutPoint(const Point3<float>& p, const Point3<float>& centre, const Point3<float>& axis,
                                float angle)
{
    return centre + rotatedAbout(p - centre, axis, angle);
}

}  // namespace

Point3<float> GCamera::getHorizontalSideVector() const
{
    return defaultUp.cross((eye - target).normalized());
}

Point3<float> GCamera::getUnitHorizontalSideVector() const
{
    return getHorizontalSideVector().normalized();
}

Point3<float> GCamera::rotateVector(const Point3<float>& vector, const Point3<float>& axis, double angle)
{
    const float length = axis.length();
    if (!(length > 0.0f) || !std::isfinite(length) || angle == 0.0)
        return vector;
    Matrix turn;
    turn.setAxisAngle(axis.normalized(), angle);
    Point3<float> out{};
    turn.transformVector(vector, out);
    return out;
}

Point3<float> GCamera::rotateVectorKeepLength(const Point3<float>& vector, const Point3<float>& axis, float angle)
{
    const float length = vector.length();
    const Point3<float> turned = rotatedAbout(vector, axis, angle);
    const float turnedLength = turned.length();
    if (!(turnedLength > 0.0f))
        return turned;
    return turned * (length / turnedLength);
}

void GCamera::translate(const Point3<float>& v)
{
    eye += v;
    target += v;
    invalidate();
}

void GCamera::moveSideways(float amount, bool horizontal)
{
    if (amount == 0.0f)
        return;
    const Point3<float> side = horizontal ? getHorizontalSideVector() : getSideVector();
    translate(side.normalized() * amount);
}

void GCamera::moveUp(float amount)
{
    translate(up.normalized() * amount);
}

void GCamera::moveForward(float amount, bool horizontal)
{
    const Point3<float> direction =
        horizontal ? defaultUp.cross(getUnitHorizontalSideVector()).normalized() : (target - eye).normalized();
    translate(direction * amount);
}

void GCamera::dolly(float x, float y, float z)
{
    moveSideways(x, false);
    moveUp(y);
    moveForward(z, false);
}

void GCamera::moveTowardPoint(const Point3<float>& point, float step)
{
    const float g = (eye - point).length();
    const Point3<float> d = g == 0.0f ? (eye - target).normalized() : (eye - point) * (1.0f / g);
    translate(d * std::max(step, -g));
}

void GCamera::orbit(float yaw, float pitchAngle)
{
    if (yaw != 0.0f) {
        eye = rotatedAboutPoint(eye, center(), defaultUp.normalized(), yaw);
        invalidate();
    }
    orbitPitch(pitchAngle);
}

void GCamera::orbitPitch(float pitchAngle)
{
    if (pitchAngle == 0.0f)
        return;
    eye = rotatedAboutPoint(eye, center(), getUnitHorizontalSideVector(), pitchAngle);
    const Point3<float> s = getSideVector().normalized();
    const Point3<float> v = (eye - target).normalized();
    up = v.cross(s).normalized();
    invalidate();
}

void GCamera::orbitAboutCenter(const Point3<float>& centre, float a, float b, float c)
{
    if (a == 0.0f && b == 0.0f && c == 0.0f)
        return;
    const Point3<float> axis1 = up.normalized();
    const Point3<float> axis2 = getSideVector().normalized();
    Point3<float> w = target - eye;
    Point3<float> o = eye - centre;
    Point3<float> u = up;
    const auto turnAll = [&](const Point3<float>& axis, float angle) {
        w = rotateVectorKeepLength(w, axis, angle);
        o = rotateVectorKeepLength(o, axis, angle);
        u = rotateVectorKeepLength(u, axis, angle);
    };
    turnAll(axis1, a);
    turnAll(axis2, b);
    if (c != 0.0f)
        turnAll(axis2.cross(axis1), c);
    eye = centre + o;
    target = eye + w;
    up = w.cross(u).cross(w).normalized();
    invalidate();
}

void GCamera::rotateAboutAxis(float angle, const Point3<float>& axis, const Point3<float>& centre)
{
    Point3<float> w = target - eye;
    Point3<float> o = eye - centre;
    w = rotateVectorKeepLength(w, axis, angle);
    o = rotateVectorKeepLength(o, axis, angle);
    const Point3<float> u = rotateVectorKeepLength(up, axis, angle);
    eye = centre + o;
    target = eye + w;
    up = w.cross(u).cross(w).normalized();
    invalidate();
}

void GCamera::rotateAboutLine(float angle, const Point3<float>& origin, const Point3<float>& direction)
{
    up = rotateVectorKeepLength(up, direction, angle);
    const Point3<float> w = rotateVectorKeepLength(target - eye, direction, angle);
    eye = rotatedAboutPoint(eye, origin, direction, angle);
    target = eye + w;
    invalidate();
}

void GCamera::turn(float angle, bool useDefaultUp)
{
    if (angle == 0.0f)
        return;
    target = rotatedAboutPoint(target, eye, useDefaultUp ? defaultUp : up, angle);
    invalidate();
}

void GCamera::pitch(float angle)
{
    if (angle == 0.0f)
        return;
    target = rotatedAboutPoint(target, eye, getSideVector().normalized(), angle);
    // Up follows the new view, perpendicular to it and to the side.
    const Point3<float> s = getSideVector().normalized();
    const Point3<float> v = (eye - target).normalized();
    up = v.cross(s).normalized();
    invalidate();
}

void GCamera::roll(float angle)
{
    if (angle == 0.0f)
        return;
    up = rotatedAbout(up, (eye - target).normalized(), angle).normalized();
    invalidate();
}

void GCamera::lookAround(float yaw, float pitchAngle)
{
    if (yaw != 0.0f) {
        target = rotatedAboutPoint(target, eye, defaultUp, yaw);
        up = rotatedAbout(up, defaultUp, yaw);
    }
    if (pitchAngle != 0.0f) {
        constexpr double kEighth = std::numbers::pi / 8.0;
        constexpr double kQuarter = std::numbers::pi / 4.0;
        const Point3<float> view = (target - eye).normalized();
        const double dot = std::clamp(double(view.dot(defaultUp.normalized())), -1.0, 1.0);
        const double e = std::asin(dot);
        const double p = pitchAngle;
        double next = e;
        // The pitch slows down over the last 22.5 degrees before +-45 degrees and never passes them.
        if (p > 0.0 && e < kEighth)
            next = e + p;
        else if (p > 0.0 && e >= kEighth && e < kQuarter)
            next = e + p * (kQuarter - e) / kEighth;
        else if (p < 0.0 && e > -kEighth)
            next = e + p;
        else if (p < 0.0 && e <= -kEighth && e > -kQuarter)
            next = e + p * (e + kQuarter) / kEighth;
        const auto delta = static_cast<float>(next - e);
        if (delta != 0.0f) {
            const Point3<float> axis = view.cross(up);
            target = rotatedAboutPoint(target, eye, axis, delta);
            up = rotatedAbout(up, axis, delta);
        }
        up = up.normalized();
    }
    invalidate();
}

void GCamera::setDirection(const Point3<float>& direction)
{
    const float length = direction.length();
    if (!(length > 0.0f))
        return;
    target = eye + direction * ((target - eye).length() / length);
    invalidate();
    orthogonalizeUp();
}

void GCamera::orthogonalizeUp()
{
    const Point3<float> d = (target - eye).normalized();
    up -= d * up.dot(d);
    if (!(up.length() > 0.0f))
        up = target.cross(eye);
    // Eye and target on one line through the origin: the axis least along the view.
    if (!(up.length() > 0.0f)) {
        up = std::fabs(d.y) < 0.9f ? Point3<float>{0.0f, 1.0f, 0.0f} : Point3<float>{0.0f, 0.0f, -1.0f};
        up -= d * up.dot(d);
    }
    up = up.normalized();
    invalidate();
    if (std::fabs(up.dot(d)) > 0.999991f)
        up.set(0.0f, 1.0f, 0.0f);
}

void GCamera::straighten()
{
    const Point3<float> level{target.x - eye.x, 0.0f, target.z - eye.z};
    // Looking straight up or down there is no level direction: the view stays.
    if (!(level.length() > 0.0f))
        return;
    target = eye + level.normalized() * (eye - target).length();
    up = defaultUp;
}

int32_t GCamera::applyCommand(int32_t code, const Point3<float>& v)
{
    // The values come from a world's script: numbers that would make the camera non-finite are refused.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return -1;
    switch (code) {
    case 1:
        dolly(v.x, v.y, v.z);
        break;
    case 2:
        orbit(v.x, v.y);
        break;
    case 3:
        orbitAboutCenter(center(), v.x, v.y, 0.0f);
        break;
    case 4:
        turn(v.x, false);
        pitch(v.y);
        roll(v.z);
        break;
    case 5:
        roll(v.x);
        break;
    case 6:
        if (v.x != 0.0f && v.x != 1.0f) {
            windowWidth *= v.x;
            windowHeight *= v.x;
            invalidate();
        }
        break;
    case 7:
        eye = v;
        invalidate();
        break;
    case 8:
        target = v;
        invalidate();
        break;
    case 11:
        up = v;
        invalidate();
        break;
    case 12:
        setDirection(v);
        break;
    case 13:
        setFieldOfView(v.x);
        break;
    case 14:
        windowWidth = v.x;
        windowHeight = v.y;
        invalidate();
        break;
    case 15:
        eyeDistance = v.x;
        invalidate();
        break;
    case 16:
        eyeVertDistance = v.x;
        invalidate();
        break;
    case 17:
        setFocalDistance(v.x);
        break;
    case 18:
        // A ratio outside (0, 1) would put near at or beyond far, or behind the eye.
        if (!(v.x > 0.0f && v.x < 1.0f))
            return -1;
        nearFarRatio = v.x;
        break;
    case 19:
        nearDistance = v.x;
        farDistance = v.y;
        invalidate();
        break;
    case 41:
        straighten();
        break;
    default:
        return -1;
    }
    return 0;
}
