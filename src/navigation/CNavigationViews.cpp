// Camera animations driven once per frame, and beam-to: the eye glides to a picked surface while the view
// turns to look at it.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/Matrix.h"
#include "navigation/CNavigation.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"

namespace {

using Quaternion = std::array<double, 4>;

Quaternion toQuaternion(const Rotation& r)
{
    const double length = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
    const double s = length < 1e-10 ? 0.0 : std::sin(r.angle / 2.0) / length;
    return {r.x * s, r.y * s, r.z * s, std::cos(r.angle / 2.0)};
}

Quaternion slerp(const Quaternion& a, Quaternion b, double t)
{
    double cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (cosine < 0.0) {
        cosine = -cosine;
        for (double& v : b)
            v = -v;
    }
    double wa = 1.0 - t;
    double wb = t;
    if (cosine < 0.9999) {
        const double angle = std::acos(std::min(cosine, 1.0));
        const double sine = std::sin(angle);
        wa = std::sin((1.0 - t) * angle) / sine;
        wb = std::sin(t * angle) / sine;
    }
    Quaternion out{};
    for (size_t i = 0; i < 4; ++i)
        out[i] = wa * a[i] + wb * b[i];
    return out;
}

// The record's progress at t: ease-in-out, or ease-out for a restarted record.
double progress(double t, double start, double end, bool easeOut)
{
    if (!(end > start))
        return 1.0;
    const double a = std::numbers::pi * (t - start) / (end - start);
    return easeOut ? std::sin(a / 2.0) : (1.0 - std::cos(a)) / 2.0;
}

template <class Record>
void restart(Record& record, CNavigation::Animation& flags, double t, double duration)
{
    if (flags.active && t - record.firstStart > 0.1) {
        record.easeOut = true;
    } else {
        record.firstStart = t;
        record.easeOut = false;
    }
    record.start = t;
    record.end = t + duration;
    flags.active = true;
    flags.locked = false;
}

bool usable(const Point3<float>& v)
{
    const float length = v.length();
    return length > 0.0f && std::isfinite(length);
}

}  // namespace

void CNavigation::animateEyeTo(double duration, const Point3<float>& point)
{
    if (camera == nullptr || world == nullptr)
        return;
    restart(eyeAnimation, animations[0], world->worldTime(), std::max(duration, 0.0));
    eyeAnimation.from = camera->eye;
    eyeAnimation.to = point;
    beaming = true;
    animationRunning = true;
}

void CNavigation::animateLookAt(double duration, const Point3<float>& point)
{
    if (camera == nullptr || world == nullptr)
        return;
    const GCamera& cam = *camera;
    const Point3<float> look = point - cam.eye;
    if (!usable(look))
        return;
    Point3<float> worldUp = usable(cam.defaultUp) ? cam.defaultUp : Point3<float>{0.0f, 1.0f, 0.0f};
    Point3<float> v = worldUp.cross(look);
    if (v.length() < 0.5f)
        v = (cam.target - cam.eye).cross(cam.up);
    const Point3<float> newUp = v.cross(look);
    if (!usable(newUp))
        return;
    restart(orientationAnimation, animations[1], world->worldTime(), std::max(duration, 0.0));
    orientationAnimation.from = toQuaternion(computeLookAtOrientation(cam.eye, cam.target, cam.up));
    orientationAnimation.to = toQuaternion(computeLookAtOrientation(cam.eye, point, newUp));
    animationRunning = true;
}

void CNavigation::runCameraAnimations()
{
    if (camera == nullptr || world == nullptr)
        return;
    // The Camera node's requests start the animations here, where the world's clock is at hand.
    if (moveToRequested) {
        moveToRequested = false;
        animateEyeTo(moveToDuration, moveToPoint);
    }
    if (orientToRequested) {
        orientToRequested = false;
        animateLookAt(orientToDuration, orientToPoint);
    }
    GCamera& cam = *camera;
    const double now = world->worldTime();
    if (animations[0].active) {
        double t = now;
        if (t >= eyeAnimation.end) {
            animations[0].active = false;
            t = eyeAnimation.end;
        }
        const float s = static_cast<float>(progress(t, eyeAnimation.start, eyeAnimation.end, eyeAnimation.easeOut));
        const Point3<float> eye = eyeAnimation.from + (eyeAnimation.to - eyeAnimation.from) * s;
        cam.target = cam.target + (eye - cam.eye);
        cam.eye = eye;
        cam.invalidate();
    }
    if (animations[1].active) {
        OrientationAnimation& record = orientationAnimation;
        double t = now;
        if (t >= record.end) {
            animations[1].active = false;
            t = record.end;
        }
        const Quaternion q = slerp(record.from, record.to, progress(t, record.start, record.end, record.easeOut));
        const double vector = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        Point3<float> axis{0.0f, 0.0f, 1.0f};
        if (vector >= 1e-10)
            axis = Point3<float>{static_cast<float>(q[0] / vector), static_cast<float>(q[1] / vector),
                                 static_cast<float>(q[2] / vector)};
        Matrix turn;
        turn.setAxisAngle(axis, 2.0 * std::atan2(vector, q[3]));
        Point3<float> direction{};
        Point3<float> up{};
        turn.transformVector(Point3<float>{0.0f, 0.0f, -1.0f}, direction);
        turn.transformVector(Point3<float>{0.0f, 1.0f, 0.0f}, up);
        const float distance = (cam.target - cam.eye).length();
        if (usable(direction) && usable(up)) {
            cam.target = cam.eye + direction.normalized() * (distance > 0.0f ? distance : 1.0f);
            cam.up = up.normalized();
            cam.invalidate();
        }
    }
}

void CNavigation::beamTo(const Point3<float>& hit)
{
    if (camera == nullptr || world == nullptr)
        return;
    GCamera& cam = *camera;
    const Point3<float> toHit = hit - cam.eye;
    const float m = toHit.length();
    if (!(m > 0.0f) || !std::isfinite(m))
        return;
    if (cam.orthographic) {
        cam.target = hit;
        cam.eye = cam.eye + toHit;
        cam.invalidate();
        inputChanged = true;
        return;
    }
    const float travel = std::max(0.0f, std::min(0.9f * m, m - 4.0f * world->collisionRadius()));
    const double duration = (fastMode || effectiveMode == kModeBeamTo || beamToArmed) && !modeLocked ? 2.0 : 4.0;
    animateEyeTo(duration, cam.eye + toHit * (travel / m));
    animateLookAt(duration, hit);
}

bool CNavigation::pickUnderCursor(float x, float y)
{
    if (world == nullptr)
        return false;
    Point3<float> hit{};
    if (!world->pickPoint(x, y, hit)) {
        world->report(L"Found no object under cursor");
        return false;
    }
    beamTo(hit);
    return true;
}
