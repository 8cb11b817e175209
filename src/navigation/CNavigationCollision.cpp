// Collision and ground corrections after the motion step: the eye is kept out of the geometry swept since
// the previous eye, slides along walls, stays at avatar height over the ground and falls with gravity.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "geometry/GShell.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationVectors.h"
#include "navigation/INavigationHost.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"

namespace {

using navigation_vectors::usable;
using navigation_vectors::same;

// Gives a vector of the asked length along v. A vector that usable rejects yields zero instead of
// a division by a vanishing length, so callers can add or subtract the result without testing it
// first.
Point3<float> scaledTo(const Point3<float>& v, float length)
{
    return usable(v) ? v.normalized() * length : Point3<float>{};
}

// Shifts eye and target by the same vector, so view direction and target distance survive each
// correction. The fields are written directly, hence the explicit invalidate.
void moveCamera(GCamera& camera, const Point3<float>& by)
{
    camera.eye = camera.eye + by;
    camera.target = camera.target + by;
    camera.invalidate();
}

}  // namespace

// Works out the motion left over after a hit. c is the part of the move beyond the contact, and
// the caller has already taken it back from the camera. Only the horizontal part of the normal
// counts, so surfaces act as upright walls here.
Point3<float> CNavigation::slideResponse(const Point3<float>& c, const Point3<float>& normal,
                                         const Point3<float>& previousEye) const
{
    Point3<float> slide{};
    const float radius = world != nullptr ? world->collisionRadius() : 0.0f;
    Point3<float> n = scaledTo(Point3<float>{normal.x, 0.0f, normal.z}, 1.0f);
    const float h = c.dot(n);
    // After this step n points against c and x is the absolute depth of c along the wall normal,
    // whichever way the surface was facing. With c = (3, 0, -4) and n = (0, 0, 1), h is -4, x is
    // 4, and c + n * x leaves the tangential part (3, 0, 0).
    float x = -h;
    if (-h < 0.0f) {
        x = h;
        n = n * -1.0f;
    }
    // n is either a unit vector or zero, so this test fails only when the normal had no usable
    // horizontal part, as on a floor or ceiling. No slide is computed then.
    if (std::fabs(n.x) + std::fabs(n.z) > 0.3f) {
        slide = c + n * x;
        // Angle in degrees between the blocked motion and the wall normal: 0 is head-on, 90 is
        // grazing. The example of 3 along and 4 into the wall gives about 37 degrees.
        const double r = std::atan2(static_cast<double>(slide.length()), static_cast<double>(x)) * 180.0 /
                         std::numbers::pi;
        double factor = 0.0;
        // Below the minimum angle the slide is dropped. Above it the share rises smoothly from 0
        // to 1 at 90 degrees: with a minimum of 30, an angle of 60 gives 0.5. The test against 90
        // also keeps the divisor from becoming zero.
        if (r >= collisionMinAngle && collisionMinAngle < 90.0f)
            factor = 0.5 - 0.5 * std::cos(std::numbers::pi * (r - collisionMinAngle) / (90.0 - collisionMinAngle));
        slide = slide * static_cast<float>(factor * collisionResponseFactor);
    }
    if (camera != nullptr)
        slide = slide + scaledTo(previousEye - (camera->eye + c), 0.03f * radius);
    // The result includes a nudge of 3% of the radius back towards the previous eye, which is
    // added even when there is no slide. It keeps the camera from resting exactly on the contact.
    return slide;
}

std::array<Point3<float>, 8> CNavigation::probeCorners(const Point3<float>& from, const Point3<float>& to,
                                                       const Point3<float>& up) const
{
    const float radius = world != nullptr ? world->collisionRadius() : 0.0f;
    // The box ends one step height above the feet, so lower obstacles pass beneath it and are left
    // to groundStep to climb. With avatar height 1.6 and step height 0.6 it reaches 1.0 below the
    // eye.
    const float height = world != nullptr ? world->avatarHeight() - world->stepHeight() : 0.0f;
    const Point3<float> move = to - from;
    const Point3<float> d = scaledTo(move, radius);
    const Point3<float> v = scaledTo(up, height);
    const Point3<float> side = scaledTo(v.cross(d), 0.8f * radius);
    // From the eye down to step height, 1.6 radii across the motion, from `from` to one radius beyond `to`.
    const Point3<float> corner = from - v - side;
    const Point3<float> e1 = side * 2.0f;
    const Point3<float> e2 = v;
    const Point3<float> e3 = d + move;
    std::array<Point3<float>, 8> corners{};
    // The bits of k number the corners: bit 0 selects the side, bit 1 set means the lower edge,
    // bit 2 set means the end at the start of the move. The face table in probeBox relies on this
    // numbering, so change both together.
    for (int k = 0; k < 8; ++k) {
        const float b0 = static_cast<float>(k & 1);
        const float b1 = static_cast<float>((k >> 1) & 1);
        const float b2 = static_cast<float>((k >> 2) & 1);
        corners[static_cast<size_t>(k)] = corner + e1 * b0 + e2 * (1.0f - b1) + e3 * (1.0f - b2);
    }
    return corners;
}

// Creates the shell on first use and afterwards replaces only its vertices, since the faces stay
// the same. The returned reference is to that one shared shell, so the next probe overwrites its
// corners.
GShell& CNavigation::probeBox(GvNodeHandle& shell, const std::array<Point3<float>, 8>& corners)
{
    if (!shell) {
        // Six four-sided faces, count-prefixed, over the corner numbering of probeCorners.
        static constexpr int32_t kFaces[] = {4, 0, 2, 3, 1, 4, 0, 1, 5, 4, 4, 5, 1, 3, 7,
                                             4, 3, 2, 6, 7, 4, 0, 4, 6, 2, 4, 4, 5, 7, 6};
        shell.set(new GShell(8, corners.data(), static_cast<int32_t>(std::size(kFaces)), kFaces));
    } else {
        static_cast<GShell&>(*shell).setVertices(8, corners.data());
    }
    return static_cast<GShell&>(*shell);
}

// Returns false when the whole move is clear, at the cost of one query, and then leaves touch
// unwritten. On a hit, normal belongs to the shortest blocked part that was probed.
bool CNavigation::sweepBox(const Point3<float>& from, const Point3<float>& to, const Point3<float>& up,
                           Point3<float>& touch, Point3<float>& normal)
{
    if (world == nullptr)
        return false;
    const Point3<float> move = to - from;
    auto touches = [&](float part, Point3<float>& at) {
        return world->collisionQuery(probeBox(probeShell, probeCorners(from, from + move * part, up)), at);
    };
    if (!touches(1.0f, normal))
        return false;
    // The first touch along the move: the longest part of it the probe sweeps freely, to 1/64. Each query
    // walks the world, so the search stays short.
    float free = 0.0f;
    float blocked = 1.0f;
    // Each box starts at the same place and a longer one contains the shorter ones, so halving is
    // valid. A contact at 0.3 of the move ends with free = 0.296875 and blocked = 0.3125. A free
    // value of 0 is assumed, not probed.
    for (int i = 0; i < 6; ++i) {
        const float middle = 0.5f * (free + blocked);
        Point3<float> at{};
        if (touches(middle, at)) {
            blocked = middle;
            normal = at;
        } else {
            free = middle;
        }
    }
    // Where the front of the probe, one radius ahead of the eye, stops.
    touch = from + move * free + scaledTo(move, world->collisionRadius());
    return true;
}

// Corrects the translation from previousEye to the current eye. It runs after the camera has moved
// and before groundStep, which needs the corrected position.
void CNavigation::collide(const Point3<float>& previousEye)
{
    if (!collisionDetection || world == nullptr || camera == nullptr || same(camera->eye, previousEye))
        return;
    const float radius = world->collisionRadius();
    if (radius == 0.0f && world->stepHeight() == 0.0f)
        return;
    GCamera& cam = *camera;
    uint32_t cursor = host != nullptr ? host->getCursorFlags() : 0u;
    const Point3<float> up{0.0f, 1.0f, 0.0f};
    Point3<float> touch{};
    Point3<float> normal{};
    if (!sweepBox(previousEye, cam.eye, up, touch, normal)) {
        collisionCount = 0;
        // GAME keeps the collision cursor until the navigation rests.
        if (effectiveMode != kModeGame)
            cursor &= ~0x1u;
    } else {
        ++collisionCount;
        cursor |= 0x1u;
        const Point3<float> front = scaledTo(cam.eye - previousEye, radius);
        // The radius ahead cancels out of front and touch, so c is the blocked part of the move.
        // If 0.75 of the move was free, c is the last quarter, and subtracting it puts the eye at
        // the three-quarter point.
        const Point3<float> c = cam.eye + front - touch;
        moveCamera(cam, c * -1.0f);
        moveCamera(cam, slideResponse(c, normal, previousEye));
        if (!same(cam.eye, previousEye) && sweepBox(previousEye, cam.eye, up, touch, normal)) {
            // The slide ran into something else: stay short of it.
            const Point3<float> again = cam.eye + scaledTo(cam.eye - previousEye, radius) - touch;
            moveCamera(cam, again * -1.0f);
            moveCamera(cam, scaledTo(previousEye - cam.eye, 0.03f * radius));
        }
    }
    if (host != nullptr)
        host->setCursorFlags(cursor);
}

void CNavigation::groundStep()
{
    if (camera == nullptr || world == nullptr)
        return;
    GCamera& cam = *camera;
    // The alternate SLIDE and a running move of the eye fly free of the ground.
    const bool detect = groundDetection &&
                        !(!modeLocked && alternateActive && (effectiveMode == kModeSlide || animations[0].active));
    const bool noGroundMode = effectiveMode == kModeNone || effectiveMode == kModeRotate ||
                              effectiveMode == kModeExamine || (effectiveMode >= 18 && effectiveMode <= 21);
    // Collision detection alone is enough to keep ground following alive, except in the modes
    // listed above. Otherwise the fall state is reset, so a fall does not resume with its old
    // speed later.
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
    // Compares the climb since the last ground correction with step height per second. A faster
    // rise counts as leaving the ground, so the eye falls back instead of snapping down.
    const bool risen = (cam.eye.y - groundReference.y) > world->stepHeight() * stepDelta;
    // Speed builds up only while a fall is in progress. With gravity 9.8 and steps of 0.04, the
    // first drop is about 0.016 and the second about 0.031.
    float v = gravityAcceleration * stepDelta;
    if (groundFollowing)
        v += fallSpeed;
    fallSpeed = v;
    const float drop = stepDelta * v;
    // Without gravity the ground can still lift the eye, but lower ground does not pull it down.
    if (!gravity && d.y < 0.0f) {
        fallSpeed = 1.0f;
        return;
    }
    const Point3<float> h = scaledTo(Point3<float>{cam.eye.x - cam.target.x, 0.0f, cam.eye.z - cam.target.z}, 1.0f);
    // h points backwards, so ground descending ahead gives a negative e. A component of -0.2
    // becomes about -0.314.
    const double e = std::floor(1000.0 * normal.dot(h)) / 1000.0 * std::numbers::pi / 2.0;
    // Gentle descents within maxSlope are followed directly, unless the ground is over an avatar
    // height too low, a fall is running or the eye has risen. The other cases may fall.
    const bool falling = e < -maxSlope || e > -0.01 || d.y < -world->avatarHeight() || groundFollowing || risen;
    // Falling is limited to this step's drop. Once the remaining distance is no larger, the other
    // branch covers it in full and lands, so the eye does not sink past the standing point.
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
