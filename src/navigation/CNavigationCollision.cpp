// Collision and ground corrections after the motion step: the eye is kept out of the geometry swept since
// the previous eye, slides along walls, stays at avatar height over the ground and falls with gravity.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "navigation/CNavigation.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"

namespace {

bool usable(const Point3<float>& v)
{
    const float length = v.length();
    return length > 0.0f && std::isfinite(length);
}

Point3<float> scaledTo(const Point3<float>& v, float length)
{
    return usable(v) ? v.normalized() * length : Point3<float>{};
}

void moveCamera(GCamera& camera, const Point3<float>& by)
{
    camera.eye = camera.eye + by;
    camera.target = camera.target + by;
    camera.invalidate();
}

bool same(const Point3<float>& a, const Point3<float>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

Point3<float> CNavigation::slideResponse(const Point3<float>& c, const Point3<float>& normal,
                                         const Point3<float>& previousEye) const
{
    Point3<float> slide{};
    const float radius = world != nullptr ? world->collisionRadius() : 0.0f;
    Point3<float> n = scaledTo(Point3<float>{normal.x, 0.0f, normal.z}, 1.0f);
    const float h = c.dot(n);
    float x = -h;
    if (-h < 0.0f) {
        x = h;
        n = n * -1.0f;
    }
    if (std::fabs(n.x) + std::fabs(n.z) > 0.3f) {
        slide = c + n * x;
        const double r = std::atan2(static_cast<double>(slide.length()), static_cast<double>(x)) * 180.0 /
                         std::numbers::pi;
        double factor = 0.0;
        if (r >= collisionMinAngle && collisionMinAngle < 90.0f)
            factor = 0.5 - 0.5 * std::cos(std::numbers::pi * (r - collisionMinAngle) / (90.0 - collisionMinAngle));
        slide = slide * static_cast<float>(factor * collisionResponseFactor);
    }
    if (camera != nullptr)
        slide = slide + scaledTo(previousEye - (camera->eye + c), 0.03f * radius);
    return slide;
}

void CNavigation::collide(const Point3<float>& previousEye)
{
    if (!collisionDetection || world == nullptr || camera == nullptr || same(camera->eye, previousEye))
        return;
    const float radius = world->collisionRadius();
    if (radius == 0.0f && world->stepHeight() == 0.0f)
        return;
    GCamera& cam = *camera;
    Point3<float> touch{};
    Point3<float> normal{};
    if (!world->collisionQuery(previousEye, cam.eye, touch, normal)) {
        collisionCount = 0;
        return;
    }
    ++collisionCount;
    const Point3<float> front = scaledTo(cam.eye - previousEye, radius);
    const Point3<float> c = cam.eye + front - touch;
    moveCamera(cam, c * -1.0f);
    moveCamera(cam, slideResponse(c, normal, previousEye));
    if (same(cam.eye, previousEye) || !world->collisionQuery(previousEye, cam.eye, touch, normal))
        return;
    // The slide ran into something else: stay short of it.
    const Point3<float> again = cam.eye + scaledTo(cam.eye - previousEye, radius) - touch;
    moveCamera(cam, again * -1.0f);
    moveCamera(cam, scaledTo(previousEye - cam.eye, 0.03f * radius));
}

void CNavigation::groundStep()
{
    if (camera == nullptr || world == nullptr)
        return;
    GCamera& cam = *camera;
    const bool detect = groundDetection;
    const bool noGroundMode = effectiveMode == kModeNone || effectiveMode == kModeRotate ||
                              effectiveMode == kModeExamine || (effectiveMode >= 18 && effectiveMode <= 21);
    if ((!detect && (!collisionDetection || noGroundMode)) || animationRunning || beaming) {
        fallSpeed = 3.0f;
        groundFollowing = false;
        onGround = false;
        world->setOnGround(false);
        return;
    }
    if (!groundReferenceValid) {
        groundReference = cam.eye;
        groundReferenceValid = true;
    }
    if (effectiveMode >= 18 && effectiveMode <= 23)
        return;
    Point3<float> standing{};
    Point3<float> normal{};
    const int32_t hits = world->findGround(cam.eye, standing, normal);
    onGround = hits > 0;
    if (!onGround) {
        groundFollowing = false;
        world->setOnGround(true);
        fallSpeed = 1.0f;
        return;
    }
    Point3<float> d = standing - cam.eye;
    const bool risen = (cam.eye.y - groundReference.y) > world->stepHeight() * stepDelta;
    float v = gravityAcceleration * stepDelta;
    if (groundFollowing)
        v += fallSpeed;
    fallSpeed = v;
    const float drop = stepDelta * v;
    if (!gravity && d.y < 0.0f) {
        fallSpeed = 1.0f;
        return;
    }
    const Point3<float> h = scaledTo(Point3<float>{cam.eye.x - cam.target.x, 0.0f, cam.eye.z - cam.target.z}, 1.0f);
    const double e = std::floor(1000.0 * normal.dot(h)) / 1000.0 * std::numbers::pi / 2.0;
    const bool falling = e < -maxSlope || e > -0.01 || d.y < -world->avatarHeight() || groundFollowing || risen;
    if (falling && d.y < -drop) {
        d.y = -drop;
        groundFollowing = true;
        world->setOnGround(false);
    } else {
        fallSpeed = 1.0f;
        groundFollowing = false;
        world->setOnGround(true);
    }
    moveCamera(cam, d);
    groundReference = cam.eye;
}
