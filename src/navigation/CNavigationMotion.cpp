// The per-frame navigation step: the motion inputs integrated into smoothed speeds and one-step increments,
// turned into camera moves, then corrected by collision and ground following.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "base/Matrix.h"
#include "navigation/CNavigation.h"
#include "traversal/GCamera.h"

namespace {

constexpr double kPi = std::numbers::pi;

double nowSeconds()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

bool usable(const Point3<float>& v)
{
    const float length = v.length();
    return length > 0.0f && std::isfinite(length);
}

Point3<float> rotatedAbout(const Point3<float>& v, const Point3<float>& axis, double angle)
{
    if (!usable(axis) || angle == 0.0)
        return v;
    Matrix turn;
    turn.setAxisAngle(axis.normalized(), angle);
    Point3<float> out{};
    turn.transformVector(v, out);
    return out;
}

// Unit view direction, side (right) and up of the camera; false when the camera is degenerate.
bool cameraFrame(const GCamera& camera, Point3<float>& forward, Point3<float>& side, Point3<float>& up)
{
    forward = camera.target - camera.eye;
    if (!usable(forward) || !usable(camera.up))
        return false;
    forward = forward.normalized();
    side = forward.cross(camera.up);
    if (!usable(side))
        return false;
    side = side.normalized();
    up = side.cross(forward).normalized();
    return true;
}

void translate(GCamera& camera, const Point3<float>& by)
{
    camera.eye = camera.eye + by;
    camera.target = camera.target + by;
    camera.invalidate();
}

// Eye and target turned about the centre: phi about the up axis, omega about the side axis.
void orbit(GCamera& camera, const Point3<float>& center, double phi, double omega, double roll)
{
    Point3<float> forward{};
    Point3<float> side{};
    Point3<float> up{};
    if (!cameraFrame(camera, forward, side, up))
        return;
    auto turn = [&](const Point3<float>& axis, double angle) {
        camera.eye = center + rotatedAbout(camera.eye - center, axis, angle);
        camera.target = center + rotatedAbout(camera.target - center, axis, angle);
        camera.up = rotatedAbout(camera.up, axis, angle);
    };
    turn(up, phi);
    turn(side, omega);
    turn(forward, roll);
    camera.invalidate();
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
constexpr int32_t kIncrementToSmoothed[CNavigation::kIncrementChannels] = {
    CNavigation::kChX,      CNavigation::kChY,      CNavigation::kChZ,      CNavigation::kChYaw,
    CNavigation::kChPitch,  CNavigation::kChRoll,   CNavigation::kChPhi,    CNavigation::kChOmega,
    CNavigation::kChRadius, CNavigation::kChAlpha,  CNavigation::kChBeta,   CNavigation::kChZoom,
    CNavigation::kChYawR,   CNavigation::kChPitchR, CNavigation::kChPhiR,   CNavigation::kChOmegaR,
    CNavigation::kChRhoR,   CNavigation::kChSpare1, CNavigation::kChSpare2, CNavigation::kChA,
    CNavigation::kChB};

}  // namespace

void CNavigation::addIncrement(int32_t channel, double value)
{
    if (channel < 0 || channel >= kChannelCount || !std::isfinite(value) || slots_.empty())
        return;
    MotionSlot& slot = slots_.front();
    if (channel >= kChLat) {
        slot.incrementDouble[static_cast<size_t>(channel - kChLat)] += value;
    } else {
        for (int32_t i = 0; i < kIncrementChannels; ++i)
            if (kIncrementToSmoothed[i] == channel)
                slot.increment[static_cast<size_t>(i)] += static_cast<float>(value);
    }
    inputChanged = true;
    beaming = false;
}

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
        const double b = inputTau > 0.0f ? std::exp(-dt / inputTau) : 0.0;
        for (size_t c = 0; c < kChannelCount; ++c) {
            smoothedSpeed[c] = b * smoothedSpeed[c] + (1.0 - b) * sums[c];
            incrementTarget[c] += increments[c];
            const double follower = b * incrementFollower[c] + (1.0 - b) * incrementTarget[c];
            stepIncrement[c] = follower - incrementFollower[c];
            incrementFollower[c] = follower;
        }
    } else {
        for (size_t c = 0; c < kChannelCount; ++c) {
            smoothedSpeed[c] = sums[c];
            incrementTarget[c] += increments[c];
            stepIncrement[c] = incrementTarget[c] - incrementFollower[c];
            incrementFollower[c] = incrementTarget[c];
        }
    }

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
    if (any)
        moving = true;
    else if (dt != 0.0)
        resetDynamics();
    else
        moving = true;
}

double CNavigation::limitAngle(double angle, double delta, double minimum, double maximum)
{
    const double degrees = angle * 180.0 / kPi;
    if (delta < 0.0) {
        if (minimum < -360.0) {
            const double out = angle + delta;
            return out < -kPi ? out + 2.0 * kPi : out;
        }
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
    if (degrees > maximum - 30.0) {
        const double t = std::max(0.0, (maximum - degrees) / 30.0);
        delta *= t * std::sqrt(t);
    }
    return std::min(angle + delta, maximum * kPi / 180.0);
}

void CNavigation::turnAboutCenter(const Point3<float>& center, double alpha, double beta)
{
    if (camera == nullptr)
        return;
    GCamera& cam = *camera;
    const Point3<float> offset = cam.eye - center;
    const double r = offset.length();
    if (!(r > 0.0) || !std::isfinite(r))
        return;
    // The frame of azimuth phi and elevation theta: radial n, elevation tangent u, and w = u x n.
    auto frame = [](double phi, double theta, Point3<float>& n, Point3<float>& u, Point3<float>& w) {
        n = Point3<float>{static_cast<float>(std::cos(theta) * std::sin(phi)), static_cast<float>(std::sin(theta)),
                          static_cast<float>(std::cos(theta) * std::cos(phi))};
        u = Point3<float>{static_cast<float>(-std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta)),
                          static_cast<float>(-std::sin(theta) * std::cos(phi))};
        w = u.cross(n);
    };
    const double phi = std::atan2(offset.x, offset.z);
    const double theta = std::atan2(offset.y, std::sqrt(double(offset.x) * offset.x + double(offset.z) * offset.z));
    Point3<float> n{};
    Point3<float> u{};
    Point3<float> w{};
    frame(phi, theta, n, u, w);
    const Point3<float> view = cam.target - cam.eye;
    const Point3<float> viewIn{view.dot(n), view.dot(u), view.dot(w)};
    const Point3<float> upIn{cam.up.dot(n), cam.up.dot(u), cam.up.dot(w)};
    const double newPhi = limitAngle(phi, alpha, rotateLimits[0], rotateLimits[1]);
    const double newTheta = limitAngle(theta, beta, rotateLimits[2], rotateLimits[3]);
    frame(newPhi, newTheta, n, u, w);
    cam.eye = center + n * static_cast<float>(r);
    cam.target = cam.eye + n * viewIn.x + u * viewIn.y + w * viewIn.z;
    cam.up = n * upIn.x + u * upIn.y + w * upIn.z;
    cam.invalidate();
}

void CNavigation::step(bool realTime)
{
    if (camera == nullptr)
        return;
    GCamera& cam = *camera;
    if (lastStepTime == 0.0)
        realTime = false;
    const double now = nowSeconds();
    const double dt = realTime ? now - lastStepTime : 0.04;
    lastStepTime = now;
    if (collisionCount > 0)
        resetDynamics();
    stepDelta = static_cast<float>(std::min(dt, 0.1));
    const double dtc = stepDelta;

    if (!motionSuspended) {
        animate(dt);
        if (moving || inputChanged || groundFollowing) {
            if (moving && !animations[0].active && !animations[1].active)
                animationRunning = false;
            const Channels& s = smoothedSpeed;
            const Channels& d = stepIncrement;
            auto value = [&](int32_t c) { return s[static_cast<size_t>(c)] * dtc + d[static_cast<size_t>(c)]; };

            const double phi = value(kChPhi);
            const double omega = value(kChOmega);
            if (phi != 0.0 || omega != 0.0)
                orbit(cam, rotationCenter, phi, omega, 0.0);
            const double alpha = value(kChAlpha);
            const double beta = value(kChBeta);
            if (alpha != 0.0 || beta != 0.0)
                turnAboutCenter(rotationCenter, alpha, beta);
            const double phiR = value(kChPhiR);
            const double omegaR = value(kChOmegaR);
            const double rhoR = value(kChRhoR);
            if (phiR != 0.0 || omegaR != 0.0 || rhoR != 0.0)
                orbit(cam, rotationCenter, phiR, omegaR, rhoR);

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
            const double roll = value(kChRoll);
            const Point3<float> view = cam.target - cam.eye;
            if (roll != 0.0 && usable(view)) {
                cam.up = rotatedAbout(cam.up, view, roll);
                cam.invalidate();
            }
            const double zoom = value(kChZoom);
            if (zoom != 0.0) {
                const double f = std::clamp(1.0 + zoom, 0.75, 1.25);
                if (f != 1.0) {
                    cam.windowWidth *= f;
                    cam.windowHeight *= f;
                    cam.invalidate();
                }
            }
            collide(previousEye);
            groundStep();
        }
    }

    stepIncrement.fill(0.0);
    for (MotionSlot& slot : slots_) {
        slot.increment.fill(0.0f);
        slot.incrementDouble.fill(0.0);
    }
    inputChanged = false;
    if (beaming && !animations[0].active)
        beaming = false;
}
