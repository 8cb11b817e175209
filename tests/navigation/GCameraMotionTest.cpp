/*
 * Checks the camera moves by applying each one to a freshly built camera and comparing the
 * resulting eye, target and up vector with values worked out by hand. A table drives the non-zero
 * moves, and a second test passes zero amounts. Both also read the camera's changeCount, which has
 * to grow after a real move and stay put after an empty one.
 */
#include "navigation/GCameraMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "traversal/GCamera.h"

namespace {

constexpr float kHalfTurn = std::numbers::pi_v<float>;
// Sine and cosine of 45 degrees: the raised view runs along (0, -kRoot, -kRoot), so 2 units
// forward change y and z by 2 * kRoot each.
constexpr float kRoot = 0.70710678f;

// Up is passed as +y even when the view slopes, so up need not be perpendicular to the view.
GCamera cameraAt(const Point3<float>& eye, const Point3<float>& target)
{
    GCamera camera;
    camera.setEyeTargetUp(eye, target, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, kHalfTurn / 4.0f);
    return camera;
}

// The trace names the vector, since a failure is otherwise reported at these shared lines.
void expectNear(const Point3<float>& actual, const Point3<float>& expected, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

}  // namespace

TEST(GCameraMotionTest, MovesAndTurnsFromAKnownView)
{
    struct Case {
        const char* name;
        Point3<float> eye;
        Point3<float> target;
        std::function<void(GCamera&)> move;
        Point3<float> newEye;
        Point3<float> newTarget;
        // Must have unit length, because it is compared with the normalised up.
        Point3<float> newUp;
    };
    const Point3<float> level{0.0f, 0.0f, 10.0f};
    const Point3<float> origin{};
    const Point3<float> raised{0.0f, 10.0f, 10.0f};
    // The level view looks along -z from 10 units away. Forward 3 therefore takes the eye's z from
    // 10 to 7, and turns and pitches swing the target on a radius of 10 about a fixed eye.
    const Case cases[] = {
        {"dolly goes right, up and forward", level, origin,
         [](GCamera& c) { GCameraMotion::dolly(c, 1.0f, 2.0f, 3.0f); }, {1.0f, 2.0f, 7.0f}, {1.0f, 2.0f, -3.0f},
         {0.0f, 1.0f, 0.0f}},
        {"translate moves eye and target", level, origin,
         [](GCamera& c) { GCameraMotion::translate(c, {1.0f, -1.0f, 2.0f}); }, {1.0f, -1.0f, 12.0f},
         {1.0f, -1.0f, 2.0f}, {0.0f, 1.0f, 0.0f}},
        // Looking down at 45 degrees: the horizontal moves stay level, the plain forward one follows the view.
        {"horizontal forward stays level", raised, origin,
         [](GCamera& c) { GCameraMotion::moveForward(c, 2.0f, true); }, {0.0f, 10.0f, 8.0f}, {0.0f, 0.0f, -2.0f},
         {0.0f, 1.0f, 0.0f}},
        {"forward follows the view", raised, origin, [](GCamera& c) { GCameraMotion::moveForward(c, 2.0f, false); },
         {0.0f, 10.0f - 2.0f * kRoot, 10.0f - 2.0f * kRoot}, {0.0f, -2.0f * kRoot, -2.0f * kRoot},
         {0.0f, 1.0f, 0.0f}},
        {"horizontal sideways goes right", raised, origin,
         [](GCamera& c) { GCameraMotion::moveSideways(c, 3.0f, true); }, {3.0f, 10.0f, 10.0f}, {3.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f}},
        {"turn left a quarter", level, origin, [](GCamera& c) { GCameraMotion::turn(c, kHalfTurn / 2.0f); }, level,
         {-10.0f, 0.0f, 10.0f}, {0.0f, 1.0f, 0.0f}},
        {"pitch up: up tilts back with the view", level, origin,
         [](GCamera& c) { GCameraMotion::pitch(c, kHalfTurn / 4.0f); }, level,
         {0.0f, 10.0f * kRoot, 10.0f - 10.0f * kRoot}, {0.0f, kRoot, kRoot}},
        {"roll a quarter", level, origin, [](GCamera& c) { GCameraMotion::roll(c, kHalfTurn / 2.0f); }, level, origin,
         {-1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GCamera camera = cameraAt(c.eye, c.target);
        // Read after the set-up, so that only the move itself can raise the count.
        const int32_t changes = camera.changeCount;
        c.move(camera);
        expectNear(camera.eye, c.newEye, "eye");
        expectNear(camera.target, c.newTarget, "target");
        expectNear(camera.up.normalized(), c.newUp, "up");
        EXPECT_GT(camera.changeCount, changes);
    }
}

TEST(GCameraMotionTest, ZeroAmountsLeaveTheCameraAlone)
{
    GCamera camera = cameraAt({0.0f, 0.0f, 10.0f}, {});
    // One reading covers all four calls: a single change by any of them fails the comparison.
    const int32_t changes = camera.changeCount;
    GCameraMotion::moveSideways(camera, 0.0f, false);
    GCameraMotion::turn(camera, 0.0f);
    GCameraMotion::pitch(camera, 0.0f);
    GCameraMotion::roll(camera, 0.0f);
    EXPECT_EQ(camera.changeCount, changes);
    expectNear(camera.eye, {0.0f, 0.0f, 10.0f}, "eye");
    expectNear(camera.target, {}, "target");
}
