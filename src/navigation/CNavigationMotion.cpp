// The per-frame navigation step: the motion inputs integrated into smoothed speeds and one-step increments,
// turned into camera moves, then corrected by collision and ground following.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "base/Matrix.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationVectors.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"

namespace {

using navigation_vectors::usable;
using navigation_vectors::same;

constexpr double kPi = std::numbers::pi;

// A steady clock does not jump when the system time is set, so differences between frames stay
// non-negative. The absolute value has no calendar meaning.
double nowSeconds()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

Point3<float> rotatedAbout(const Point3<float>& v, const Point3<float>& axis, double angle)
{
    return GCamera::rotateVector(v, axis, angle);
}

// Unit view direction, side (right) and up of the camera; false when the camera is degenerate.
bool cameraFrame(const GCamera& camera, Point3<float>& forward, Point3<float>& side, Point3<float>& up)
{
    forward = camera.target - camera.eye;
    if (!usable(forward) || !usable(camera.up))
        return false;
    forward = forward.normalized();
    // An up vector parallel to the view leaves no side direction; the test below then reports the
    // camera as degenerate.
    side = forward.cross(camera.up);
    if (!usable(side))
        return false;
    side = side.normalized();
    // Rebuilt from side and forward, because camera.up need not be perpendicular to the view.
    up = side.cross(forward).normalized();
    return true;
}

void translate(GCamera& camera, const Point3<float>& by)
{
    camera.translate(by);
}

// The view turned about the eye: yaw about the up axis, pitch about the side axis.
void turnView(GCamera& camera, double yaw, double pitch)
{
    Point3<float> forward{};
    Point3<float> side{};
    Point3<float> up{};
    if (!cameraFrame(camera, forward, side, up))
        return;
    Point3<float> view = camera.target - camera.eye;
    // Both axes come from the frame before the turn, and yaw is applied first. The frame's up is
    // the yaw axis itself, so only pitch is applied to camera.up below. The distance from eye to
    // target stays the same.
    view = rotatedAbout(rotatedAbout(view, up, yaw), side, pitch);
    camera.up = rotatedAbout(camera.up, side, pitch);
    camera.target = camera.eye + view;
    camera.invalidate();
}

}  // namespace

namespace {

// Slot channel index to smoothed order, for the speed and for the increment channels.
constexpr int32_t kSpeedToSmoothed[CNavigation::kSpeedChannels] = {
    CNavigation::kChX,      CNavigation::kChY,      CNavigation::kChZ,      CNavigation::kChYaw,
    CNavigation::kChPitch,  CNavigation::kChRoll,   CNavigation::kChPhi,    CNavigation::kChOmega,
    CNavigation::kChAlpha,  CNavigation::kChBeta,   CNavigation::kChRadius, CNavigation::kChZoom,
    CNavigation::kChYawR,   CNavigation::kChPitchR, CNavigation::kChPhiR,   CNavigation::kChOmegaR,
    CNavigation::kChRhoR,   CNavigation::kChSpare1, CNavigation::kChSpare2, CNavigation::kChA,
    CNavigation::kChB,      CNavigation::kChLat,    CNavigation::kChLon,    CNavigation::kChElev,
    CNavigation::kChAzimuth, CNavigation::kChAltitude, CNavigation::kChGeoX, CNavigation::kChGeoZ};
// The order differs from the speed table: index 8 is the radius here but alpha there, so a slot
// index must not be carried from one table to the other. The channels from kChLat on are absent
// because slots keep them as separate doubles.
constexpr int32_t kIncrementToSmoothed[CNavigation::kIncrementChannels] = {
    CNavigation::kChX,      CNavigation::kChY,      CNavigation::kChZ,      CNavigation::kChYaw,
    CNavigation::kChPitch,  CNavigation::kChRoll,   CNavigation::kChPhi,    CNavigation::kChOmega,
    CNavigation::kChRadius, CNavigation::kChAlpha,  CNavigation::kChBeta,   CNavigation::kChZoom,
    CNavigation::kChYawR,   CNavigation::kChPitchR, CNavigation::kChPhiR,   CNavigation::kChOmegaR,
    CNavigation::kChRhoR,   CNavigation::kChSpare1, CNavigation::kChSpare2, CNavigation::kChA,
    CNavigation::kChB};

}  // namespace

// Queues a one-shot change in the first slot, given a channel in smoothed order. Unknown channels
// and non-finite values are dropped, since a single NaN would stay in the accumulated targets. A
// queued change also ends beaming.
void CNavigation::addIncrement(int32_t channel, double value)
{
    if (channel < 0 || channel >= kChannelCount || !std::isfinite(value) || slots_.empty())
        return;
    MotionSlot& slot = slots_.front();
    if (channel >= kChLat) {
        slot.incrementDouble[static_cast<size_t>(channel - kChLat)] += value;
    } else {
        // Searches the table backwards, because the slot stores increments in its own order.
        for (int32_t i = 0; i < kIncrementChannels; ++i)
            if (kIncrementToSmoothed[i] == channel)
                slot.increment[static_cast<size_t>(i)] += static_cast<float>(value);
    }
    inputChanged = true;
    beaming = false;
}

// Sums the used slots into one speed and one increment per channel, smooths both, and decides
// whether navigation is still moving. The caller reads the results from smoothedSpeed and
// stepIncrement; the slot increments are cleared later, by step.
void CNavigation::animate(double dt)
{
    Channels sums{};
    Channels increments{};
    for (const MotionSlot& slot : motionSlots()) {
        if (!slot.used)
            continue;
        for (int32_t i = 0; i < kSpeedChannels; ++i)
            sums[static_cast<size_t>(kSpeedToSmoothed[i])] += slot.speed[static_cast<size_t>(i)];
        for (int32_t i = 0; i < kIncrementChannels; ++i)
            increments[static_cast<size_t>(kIncrementToSmoothed[i])] += slot.increment[static_cast<size_t>(i)];
        for (int32_t i = 0; i < kIncrementDoubles; ++i)
            increments[static_cast<size_t>(kChLat + i)] += slot.incrementDouble[static_cast<size_t>(i)];
    }
    // Fast mode speeds up distances sixfold but angles by only 15%, so turning stays controllable.
    // For zoom, only the speed is scaled, not its increment.
    if (fastMode) {
        for (int32_t c : {kChX, kChY, kChZ, kChRadius, kChA, kChB, kChLat, kChLon, kChElev, kChGeoX, kChGeoZ}) {
            sums[static_cast<size_t>(c)] *= 6.0;
            increments[static_cast<size_t>(c)] *= 6.0;
        }
        sums[kChZoom] *= 6.0;
        for (int32_t c : {kChYaw, kChPitch, kChRoll, kChYawR, kChPitchR, kChPhi, kChOmega, kChAlpha, kChBeta}) {
            sums[static_cast<size_t>(c)] *= 1.15;
            increments[static_cast<size_t>(c)] *= 1.15;
        }
        sums[kChAzimuth] *= 1.15 * 1.15;
        sums[kChAltitude] *= 1.15 * 1.15;
    }
    const bool geographic = effectiveMode >= 18 && effectiveMode <= 23;
    if (smoothingEnabled && !geographic) {
        // b is the share of the old speed that survives the step. With a time constant of 0.2 and
        // dt = 0.04 it is about 0.819, so a speed starting at 0 covers 18% of the way to its
        // input. The exponential makes the result independent of how the time is cut into frames.
        // A constant of 0 applies input at once.
        const double b = inputTau > 0.0f ? std::exp(-dt / inputTau) : 0.0;
        for (size_t c = 0; c < kChannelCount; ++c) {
            smoothedSpeed[c] = b * smoothedSpeed[c] + (1.0 - b) * sums[c];
            incrementTarget[c] += increments[c];
            // One-shot increments collect in a target that the follower approaches, and each step
            // applies only the follower's advance. An increment of 1 with b = 0.819 is applied as
            // about 0.181, then 0.148, and so on, adding up to the full amount.
            const double follower = b * incrementFollower[c] + (1.0 - b) * incrementTarget[c];
            stepIncrement[c] = follower - incrementFollower[c];
            incrementFollower[c] = follower;
        }
    } else {
        // Without smoothing, the follower is set level with the target. Keeping both up to date
        // means that switching smoothing on later does not replay old increments.
        for (size_t c = 0; c < kChannelCount; ++c) {
            smoothedSpeed[c] = sums[c];
            incrementTarget[c] += increments[c];
            stepIncrement[c] = incrementTarget[c] - incrementFollower[c];
            incrementFollower[c] = incrementTarget[c];
        }
    }

    // Geographic modes need a finer limit for latitude and longitude, where very small changes
    // still count as motion.
    const double epsilon = geographic ? 1e-8 : 1e-5;
    const Channels& s = smoothedSpeed;
    const Channels& d = stepIncrement;
    auto over = [](double value, double threshold) { return std::fabs(value) > threshold; };
    bool any = false;
    for (int32_t c : {kChX, kChY, kChZ, kChYaw, kChPitch, kChRoll, kChYawR, kChPitchR, kChPhi, kChOmega,
                      kChRadius, kChZoom, kChA, kChB, kChElev, kChGeoX, kChGeoZ})
        any = any || over(s[static_cast<size_t>(c)], 0.001);
    for (int32_t c : {kChAlpha, kChBeta, kChPhiR, kChOmegaR, kChRhoR, kChSpare1, kChSpare2})
        any = any || over(s[static_cast<size_t>(c)], 1e-5);
    for (int32_t c : {kChLat, kChLon})
        any = any || over(s[static_cast<size_t>(c)], epsilon) || over(d[static_cast<size_t>(c)], epsilon);
    any = any || over(d[kChElev], 0.001);
    for (int32_t c : {kChAzimuth, kChAltitude})
        any = any || over(s[static_cast<size_t>(c)], 0.0005729578) || over(d[static_cast<size_t>(c)], 0.0005729578);
    for (int32_t c : {kChX, kChY, kChZ, kChRadius, kChZoom, kChA, kChB})
        any = any || over(d[static_cast<size_t>(c)], 0.001);
    for (int32_t c : {kChYaw, kChPitch, kChRoll, kChYawR, kChPitchR, kChPhi, kChOmega, kChAlpha, kChBeta, kChPhiR,
                      kChOmegaR, kChRhoR, kChSpare1, kChSpare2, kChGeoX, kChGeoZ})
        any = any || over(d[static_cast<size_t>(c)], 1e-5);
    // Input that still asks for motion keeps it going while the smoothed speed rises towards it, however
    // short the steps: quick frames would otherwise reset it before it passes the thresholds.
    for (size_t c = 0; c < kChannelCount && !any; ++c)
        any = sums[c] != 0.0 || increments[c] != 0.0;
    // Exponential smoothing approaches zero without reaching it, so once all channels are below
    // their thresholds the rest is cut off by a reset. A step with dt = 0 shows no progress to
    // judge by and therefore counts as moving.
    if (any)
        moving = true;
    else if (dt != 0.0)
        resetDynamics();
    else
        moving = true;
}

// Adds delta to an angle. Angle, delta and result are in radians, the limits in degrees. Only the
// limit in the direction of travel is checked; a limit beyond 360 degrees either way means none,
// and the angle then wraps at half a turn.
double CNavigation::limitAngle(double angle, double delta, double minimum, double maximum)
{
    const double degrees = angle * 180.0 / kPi;
    if (delta < 0.0) {
        if (minimum < -360.0) {
            const double out = angle + delta;
            return out < -kPi ? out + 2.0 * kPi : out;
        }
        // The last 30 degrees before a limit act as a soft stop. At 7.5 degrees from it, t is 0.25
        // and the step shrinks to 0.125 of its size. At or past the limit t is 0, and the clamp
        // below returns the limit itself.
        if (degrees < minimum + 30.0) {
            const double t = std::max(0.0, (degrees - minimum) / 30.0);
            delta *= t * std::sqrt(t);
        }
        return std::max(angle + delta, minimum * kPi / 180.0);
    }
    if (maximum > 360.0) {
        const double out = angle + delta;
        return out > kPi ? out - 2.0 * kPi : out;
    }
    // The same soft stop towards the maximum; a delta of zero also comes this way.
    if (degrees > maximum - 30.0) {
        const double t = std::max(0.0, (maximum - degrees) / 30.0);
        delta *= t * std::sqrt(t);
    }
    return std::min(angle + delta, maximum * kPi / 180.0);
}

namespace {

// The frame of azimuth phi and elevation theta about a centre: radial n, elevation tangent u, w = u x n.
struct SphereFrame {
    Point3<float> n;
    Point3<float> u;
    Point3<float> w;

    // Azimuth is measured from +z towards +x and elevation from the horizontal, matching the atan2
    // calls in turnAboutCenter. For 0 and 0, n is (0, 0, 1), u is (0, 1, 0) and w is (1, 0, 0).
    SphereFrame(double phi, double theta)
        : n{static_cast<float>(std::cos(theta) * std::sin(phi)), static_cast<float>(std::sin(theta)),
            static_cast<float>(std::cos(theta) * std::cos(phi))},
          u{static_cast<float>(-std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta)),
            static_cast<float>(-std::sin(theta) * std::cos(phi))},
          w(u.cross(n))
    {
    }
    // The three axes are orthonormal, so dot products give the components, and out reverses in
    // without inverting a matrix.
    Point3<float> in(const Point3<float>& v) const { return Point3<float>{v.dot(n), v.dot(u), v.dot(w)}; }
    Point3<float> out(const Point3<float>& c) const { return n * c.x + u * c.y + w * c.z; }
};

}  // namespace

// Orbits the eye about the centre within the rotate limits while gradually straightening the roll.
// Position is held as azimuth, elevation and distance, with view and up expressed in the local
// frame, so both turn along with the eye.
void CNavigation::turnAboutCenter(const Point3<float>& center, double dt, double alpha, double beta)
{
    if (camera == nullptr)
        return;
    GCamera& cam = *camera;
    TurnCache& cache = turnCache;
    // The cached angles stay valid only while the camera is exactly where the last call left it.
    // Any other move of the camera or centre forces them to be derived again. Reusing them avoids
    // adding rounding errors at every step.
    const bool cached = cache.valid && cache.camera == camera && same(cache.eye, cam.eye) &&
                        same(cache.target, cam.target) && same(cache.up, cam.up) && same(cache.center, center);
    if (!cached) {
        const Point3<float> offset = cam.eye - center;
        const double r = offset.length();
        // An eye at the centre has no direction to orbit from, and the negated test catches NaN as
        // well.
        if (!(r > 0.0) || !std::isfinite(r))
            return;
        cache.phi = std::atan2(offset.x, offset.z);
        cache.theta = std::atan2(offset.y, std::sqrt(double(offset.x) * offset.x + double(offset.z) * offset.z));
        cache.distance = r;
        cache.targetDistance = (cam.target - cam.eye).length();
        const SphereFrame frame(cache.phi, cache.theta);
        cache.viewIn = frame.in(cam.target - cam.eye);
        cache.upIn = frame.in(cam.up);
        // The angle of the up vector about the radial axis, measured from the elevation tangent.
        // Zero means an upright camera.
        cache.relativeRoll = std::atan2(-double(cache.upIn.z), double(cache.upIn.y));
        cache.rollRemoved = 0.0;
        cache.camera = camera;
        cache.valid = true;
    }
    // The first pair of limits bounds the azimuth, the second the elevation.
    cache.phi = limitAngle(cache.phi, alpha, rotateLimits[0], rotateLimits[1]);
    cache.theta = limitAngle(cache.theta, beta, rotateLimits[2], rotateLimits[3]);
    const SphereFrame frame(cache.phi, cache.theta);

    // The roll goes gradually: by its size per second, at most half the turn per step, never past zero.
    const double roll = std::fabs(cache.relativeRoll);
    // With a roll of 0.4, dt = 0.04 and a turn of 0.1, the step removes min(0.016, 0.05) = 0.016.
    // Without a turn nothing is removed, so a resting camera does not straighten by itself.
    const double removal = std::min(roll * dt, 0.5 * std::sqrt(alpha * alpha + beta * beta));
    cache.rollRemoved = std::min(cache.rollRemoved + std::max(removal, 0.0), roll);
    const double left = cache.relativeRoll - std::copysign(cache.rollRemoved, cache.relativeRoll);
    // The length of up across the radial axis is kept, so only its angle changes when it is
    // rebuilt with the remaining roll.
    const double across = std::sqrt(double(cache.upIn.y) * cache.upIn.y + double(cache.upIn.z) * cache.upIn.z);
    const Point3<float> upIn{cache.upIn.x, static_cast<float>(across * std::cos(left)),
                             static_cast<float>(-across * std::sin(left))};

    cam.eye = center + frame.n * static_cast<float>(cache.distance);
    const Point3<float> view = frame.out(cache.viewIn);
    if (usable(view))
        cam.target = cam.eye + view.normalized() * static_cast<float>(cache.targetDistance);
    cam.up = frame.out(upIn);
    cam.invalidate();
    // Records the camera as just written, so the next call can recognise its own result. It has to
    // come after the last change to eye, target and up.
    cache.eye = cam.eye;
    cache.target = cam.target;
    cache.up = cam.up;
    cache.center = center;
}

// Called after an orbit step with its angular rates. It turns the camera slightly so that its up
// vector, or its side axis, approaches a world axis while the user drags nearly straight.
void CNavigation::alignOrbit(bool realTime, double phiRate, double omegaRate, double time)
{
    if (camera == nullptr)
        return;
    GCamera& cam = *camera;
    const double h = realTime && alignLastTime != 0.0 ? time - alignLastTime : 0.04;
    alignLastTime = time;
    const double rate = std::sqrt(phiRate * phiRate + omegaRate * omegaRate);
    // 0 degrees is a purely horizontal drag, 90 a vertical one. At 10 degrees the horizontal
    // weight is 0.75, at 20 it is 0. Between 20 and 70 both weights are 0, the vector a stays
    // zero, and no alignment takes place.
    const double u = std::atan2(std::fabs(omegaRate), std::fabs(phiRate)) * 180.0 / kPi;
    // Weights of drags within 20 degrees of horizontal and of vertical.
    const double wH = std::max(0.0, 1.0 - (0.05 * u) * (0.05 * u));
    const double wV = std::max(0.0, 1.0 - (0.05 * (u - 90.0)) * (0.05 * (u - 90.0)));
    // Without an explicit centre, vertical drags are not aligned, and horizontal ones only towards
    // the y axis.
    if (!centerExplicit && wV > wH)
        return;
    Point3<float> a{};
    if (wH > wV && wH != 0.0)
        a = cam.up;
    else if (wV > wH && wV != 0.0)
        a = (cam.target - cam.eye).normalized().cross(cam.up);
    a = usable(a) ? a.normalized() : Point3<float>{};
    // Starts from the y axis with the sign nearer to a. With an explicit centre, x or z replaces
    // it when a lies closer to that axis.
    Point3<float> snap{0.0f, a.y < 0.0f ? -1.0f : 1.0f, 0.0f};
    float chosen = std::fabs(a.y);
    if (centerExplicit) {
        if (std::fabs(a.x) > chosen) {
            snap = Point3<float>{a.x < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f};
            chosen = std::fabs(a.x);
        }
        if (std::fabs(a.z) > chosen) {
            snap = Point3<float>{0.0f, 0.0f, a.z < 0.0f ? -1.0f : 1.0f};
            chosen = std::fabs(a.z);
        }
    }
    const Point3<float> axis = a.cross(snap);
    // At a rate of 2, full weight and h = 0.04 this gives 0.25 * 0.04 = 0.01, so the correction
    // stays well below the user's own turn.
    double angle = std::min(std::max(wH, wV) * std::min(rate, 1.0), rate * 0.125) * h;
    // At most a tenth of the remaining deviation is removed per step, so the camera approaches the
    // axis without overshooting.
    angle = std::min(angle, std::acos(std::clamp(static_cast<double>(chosen), -1.0, 1.0)) * 0.1);
    if (!usable(axis) || !(angle != 0.0) || !std::isfinite(angle))
        return;
    cam.rotateAboutAxis(static_cast<float>(angle), axis.normalized(), rotationCenter);
}

// Applies the queued turns about pick rays and then empties the queue; those without a usable ray
// are dropped, not retried.
void CNavigation::processTwists()
{
    if (camera == nullptr || world == nullptr) {
        twists.clear();
        return;
    }
    GCamera& cam = *camera;
    Matrix toFrame;
    // Pick rays pass through the inverse viewpoint matrix before use with the camera. If there is
    // no finite inverse they are used as they are.
    if (!toFrame.setInverse(world->viewpointMatrix()) || !toFrame.isFinite())
        toFrame.setIdentity();
    for (const Twist& twist : twists) {
        Point3<float> nearPoint{};
        Point3<float> farPoint{};
        if (!world->pickRay(twist.x, twist.y, nearPoint, farPoint))
            continue;
        Point3<float> from{};
        Point3<float> to{};
        toFrame.transformPoint(nearPoint, from);
        toFrame.transformPoint(farPoint, to);
        const Point3<float> direction = to - from;
        if (!usable(direction))
            continue;
        // The navigation camera turned about the line through the near point along the ray.
        cam.rotateAboutLine(twist.angle, from, direction);
        inputChanged = true;
    }
    twists.clear();
}

// Advances navigation by one frame. The order matters: inputs become smoothed motion, orbits and
// translations move the camera, collision corrects the move, and ground following comes last.
// Afterwards the one-shot inputs are cleared, so each acts on a single frame.
void CNavigation::step(bool realTime)
{
    if (camera == nullptr)
        return;
    GCamera& cam = *camera;
    // The first step has no earlier time to measure from, so it uses the fixed 0.04 seconds.
    if (lastStepTime == 0.0)
        realTime = false;
    const double now = nowSeconds();
    const double dt = realTime ? now - lastStepTime : 0.04;
    lastStepTime = now;
    // A collision in the previous step discards the built-up speed, so pushing against a wall does
    // not store motion that is released later.
    if (collisionCount > 0)
        resetDynamics();
    // Motion covers at most 0.1 seconds per step: after a stall of 0.5 seconds the camera moves as
    // if 0.1 had passed. The smoothing in animate still receives the full time.
    stepDelta = static_cast<float>(std::min(dt, 0.1));
    const double dtc = stepDelta;

    if (!motionSuspended && externalMove) {
        // The one-shot move stands in for the channel motion of this step.
        if (externalMovePending) {
            externalMovePending = false;
            const Point3<float> previousEye = cam.eye;
            // Positive side distances go right, as the channel strafe does.
            const Point3<float> side = cam.up.cross(cam.eye - cam.target);
            const Point3<float>& distances = externalMoveDistances;
            if (distances.x != 0.0f && usable(side))
                translate(cam, side.normalized() * distances.x);
            if (distances.y != 0.0f && usable(cam.up))
                translate(cam, cam.up.normalized() * distances.y);
            const Point3<float> forward = cam.target - cam.eye;
            if (distances.z != 0.0f && usable(forward))
                translate(cam, forward.normalized() * distances.z);
            // The one-shot move is checked for collisions, but ground following does not run in
            // this branch.
            collide(previousEye);
        }
        externalMove = false;
    } else if (!motionSuspended) {
        followStep();
        processTwists();
        animate(dt);
        // Ground following keeps this block running without input, otherwise a fall would stop in
        // mid-air when the user lets go.
        if (moving || inputChanged || groundFollowing) {
            if (moving && !animations[0].active && !animations[1].active && !animations[2].active)
                animationRunning = false;
            const Channels& s = smoothedSpeed;
            const Channels& d = stepIncrement;
            // The displacement for this step: a speed of 2 over 0.04 seconds plus an increment of
            // 0.1 gives 0.18.
            auto value = [&](int32_t c) { return s[static_cast<size_t>(c)] * dtc + d[static_cast<size_t>(c)]; };
            auto any = [&](std::initializer_list<int32_t> channels) {
                for (const int32_t c : channels)
                    if (s[static_cast<size_t>(c)] != 0.0 || d[static_cast<size_t>(c)] != 0.0)
                        return true;
                return false;
            };

            if (any({kChPhi, kChOmega})) {
                const double phi = value(kChPhi);
                const double omega = value(kChOmega);
                cam.orbitAboutCenter(rotationCenter, static_cast<float>(phi), static_cast<float>(omega), 0.0f);
                // alignOrbit expects rates per second, so the angles are divided by the step time,
                // which must not be zero.
                if (dtc != 0.0)
                    alignOrbit(realTime, phi / dtc, omega / dtc, now);
            }
            if (any({kChAlpha, kChBeta}))
                turnAboutCenter(rotationCenter, dtc, value(kChAlpha), value(kChBeta));
            if (any({kChPhiR, kChOmegaR, kChRhoR}))
                cam.orbitAboutCenter(rotationCenter, static_cast<float>(value(kChPhiR)),
                                     static_cast<float>(value(kChOmegaR)), static_cast<float>(value(kChRhoR)));

            // Taken after the orbits, so collide sweeps only the translations that follow. An
            // orbit itself is not tested against the geometry.
            const Point3<float> previousEye = cam.eye;
            const auto x = static_cast<float>(value(kChX));
            const auto y = static_cast<float>(value(kChY));
            const auto z = static_cast<float>(value(kChZ));
            Point3<float> forward = cam.target - cam.eye;
            Point3<float> side = forward.cross(cam.up);
            const Point3<float> up = usable(cam.up) ? cam.up.normalized() : Point3<float>{0.0f, 1.0f, 0.0f};
            if (groundDetection && onGround) {
                // Walking keeps the height: side and forward moves are horizontal.
                forward.y = 0.0f;
                side.y = 0.0f;
            }
            if (x != 0.0f && usable(side))
                translate(cam, side.normalized() * x);
            if (y != 0.0f)
                translate(cam, up * y);
            if (z != 0.0f && usable(forward))
                translate(cam, forward.normalized() * z);

            const double radius = value(kChRadius);
            const Point3<float> toCenter = rotationCenter - cam.eye;
            // A positive radius value moves towards the rotation centre. At the centre itself
            // there is no direction, and the move is skipped.
            if (radius != 0.0 && usable(toCenter))
                translate(cam, toCenter.normalized() * static_cast<float>(radius));
            const double yawR = value(kChYawR);
            const double pitchR = value(kChPitchR);
            if (yawR != 0.0 || pitchR != 0.0)
                turnView(cam, yawR, pitchR);
            const double yaw = value(kChYaw);
            const double pitch = value(kChPitch);
            if (yaw != 0.0 || pitch != 0.0)
                turnView(cam, yaw, pitch);
            cam.roll(static_cast<float>(value(kChRoll)));
            const double zoom = value(kChZoom);
            if (zoom != 0.0) {
                // Limits the change of window size to a quarter per step in either direction: a
                // zoom of 0.5 gives 1.25. Positive values enlarge the window and so show more of
                // the scene.
                const double f = std::clamp(1.0 + zoom, 0.75, 1.25);
                if (f != 1.0) {
                    cam.windowWidth *= f;
                    cam.windowHeight *= f;
                    cam.invalidate();
                }
            }
            // Collision goes first because the ground must be sought below the corrected eye, not
            // below a position inside a wall.
            collide(previousEye);
            groundStep();
        }
    }

    // One-shot increments are spent here even when motion is suspended, so they do not pile up and
    // act on resuming. The slots' speeds are kept, as they hold until the input changes.
    stepIncrement.fill(0.0);
    for (MotionSlot& slot : slots_) {
        slot.increment.fill(0.0f);
        slot.incrementDouble.fill(0.0);
    }
    panAnchor.previousScreen = panAnchor.screen;
    inputChanged = false;
    if (thirdPersonView)
        updateThirdPerson(dt);
    else
        thirdPersonSmoothing.valid = false;
    if (coordinateDisplay)
        showCoordinates();
    // Beaming lasts only as long as the first animation is active.
    if (beaming && !animations[0].active)
        beaming = false;
}
