
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "traversal/GCamera.h"

namespace {

constexpr float kHalfTurn = std::numbers::pi_v<float>;
constexpr float kRoot = 0.70710678f;

GCamera cameraAt(const Point3<float>& eye, const Point3<float>& target)
{
    GCamera camera;
    camera.setEyeTargetUp(eye, target, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, kHalfTurn / 4.0f);
    return camera;
}

void expectNear(const Point3<float>& actual, const Point3<float>& expected, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

}  // namespace

TEST(GCameraMotionsTest, MovesAndTurnsFromAKnownView)
{
    struct Case {
        const char* name;
        Point3<float> eye;
        Point3<float> target;
        std::function<void(GCamera&)> move;
        Point3<float> newEye;
        Point3<float> newTarget;
        Point3<float> newUp;
    };
    const Point3<float> level{0.0f, 0.0f, 10.0f};
    const Point3<float> origin{};
    const Point3<float> raised{0.0f, 10.0f, 10.0f};
    const Case cases[] = {
        {"dolly goes right, up and forward", level, origin,
         [](GCamera& c) { c.dolly(1.0f, 2.0f, 3.0f); }, {1.0f, 2.0f, 7.0f}, {1.0f, 2.0f, -3.0f},
         {0.0f, 1.0f, 0.0f}},
        {"translate moves eye and target", level, origin,
         [](GCamera& c) { c.translate({1.0f, -1.0f, 2.0f}); }, {1.0f, -1.0f, 12.0f},
         {1.0f, -1.0f, 2.0f}, {0.0f, 1.0f, 0.0f}},
        // Looking down at 45 degrees: the horizontal moves stay level, the plain forward one follows the view.
        {"horizontal forward stays level", raised, origin,
         [](GCamera& c) { c.moveForward(2.0f, true); }, {0.0f, 10.0f, 8.0f}, {0.0f, 0.0f, -2.0f},
         {0.0f, 1.0f, 0.0f}},
        {"forward follows the view", raised, origin, [](GCamera& c) { c.moveForward(2.0f, false); },
         {0.0f, 10.0f - 2.0f * kRoot, 10.0f - 2.0f * kRoot}, {0.0f, -2.0f * kRoot, -2.0f * kRoot},
         {0.0f, 1.0f, 0.0f}},
        {"horizontal sideways goes right", raised, origin,
         [](GCamera& c) { c.moveSideways(3.0f, true); }, {3.0f, 10.0f, 10.0f}, {3.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f}},
        {"turn left a quarter", level, origin, [](GCamera& c) { c.turn(kHalfTurn / 2.0f); }, level,
         {-10.0f, 0.0f, 10.0f}, {0.0f, 1.0f, 0.0f}},
        {"pitch up: up tilts back with the view", level, origin,
         [](GCamera& c) { c.pitch(kHalfTurn / 4.0f); }, level,
         {0.0f, 10.0f * kRoot, 10.0f - 10.0f * kRoot}, {0.0f, kRoot, kRoot}},
        {"roll a quarter", level, origin, [](GCamera& c) { c.roll(kHalfTurn / 2.0f); }, level, origin,
         {-1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GCamera camera = cameraAt(c.eye, c.target);
        const int32_t changes = camera.changeCount;
        c.move(camera);
        expectNear(camera.eye, c.newEye, "eye");
        expectNear(camera.target, c.newTarget, "target");
        expectNear(camera.up.normalized(), c.newUp, "up");
        EXPECT_GT(camera.changeCount, changes);
    }
}

TEST(GCameraMotionsTest, ZeroAmountsLeaveTheCameraAlone)
{
    GCamera camera = cameraAt({0.0f, 0.0f, 10.0f}, {});
    const int32_t changes = camera.changeCount;
    camera.moveSideways(0.0f, false);
    camera.turn(0.0f);
    camera.pitch(0.0f);
    camera.roll(0.0f);
    EXPECT_EQ(camera.changeCount, changes);
    expectNear(camera.eye, {0.0f, 0.0f, 10.0f}, "eye");
    expectNear(camera.target, {}, "target");
}

TEST(GCameraMotionsTest, MoveTowardPointStopsAtThePoint)
{
    GCamera camera = cameraAt({0.0f, 0.0f, 3.0f}, {});
    camera.moveTowardPoint({}, -10.0f);
    expectNear(camera.eye, {}, "eye at the point");
    camera = cameraAt({0.0f, 0.0f, 3.0f}, {});
    camera.moveTowardPoint({}, 2.0f);
    expectNear(camera.eye, {0.0f, 0.0f, 5.0f}, "a positive step moves away");
}

TEST(GCameraMotionsTest, LookAroundSlowsBeforeFortyFiveDegrees)
{
    const auto elevation = [](const GCamera& c) {
        const Point3<float> d = (c.target - c.eye).normalized();
        return std::asin(d.y) * 180.0f / kHalfTurn;
    };
    GCamera camera = cameraAt({0.0f, 0.0f, 10.0f}, {});
    camera.lookAround(0.0f, 1.0f);
    EXPECT_NEAR(elevation(camera), 57.2958f, 0.01f);

    camera = cameraAt({0.0f, 0.0f, 10.0f}, {});
    const float step = 20.0f * kHalfTurn / 180.0f;
    float last = 0.0f;
    for (int i = 0; i < 40; ++i) {
        camera.lookAround(0.0f, step);
        const float e = elevation(camera);
        EXPECT_LT(e, 45.0f) << "step " << i;
        EXPECT_GE(e, last - 1e-4f);
        last = e;
    }
    EXPECT_GT(last, 44.0f);
    // Looking down is damped alike, and the yaw turns about the world's up.
    camera.lookAround(kHalfTurn / 2.0f, 0.0f);
    EXPECT_NEAR(camera.target.y - camera.eye.y, std::sin(last * kHalfTurn / 180.0f) * 10.0f, 1e-3f);
}

TEST(GCameraMotionsTest, OrbitKeepsTheDistanceToTheCentre)
{
    GCamera camera = cameraAt({0.0f, 0.0f, 10.0f}, {});
    camera.orbit(kHalfTurn / 2.0f, 0.0f);
    expectNear(camera.eye, {10.0f, 0.0f, 0.0f}, "quarter orbit");
    camera.orbitAboutCenter({}, 0.0f, kHalfTurn / 2.0f, 0.0f);
    EXPECT_NEAR(camera.eye.length(), 10.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(camera.eye.y), 10.0f, 1e-3f);
    expectNear(camera.target, {}, "still looking at the centre");

    camera = cameraAt({0.0f, 0.0f, 10.0f}, {});
    camera.rotateAboutLine(kHalfTurn, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    expectNear(camera.eye, {2.0f, 0.0f, -10.0f}, "half turn about a line at x = 1");
    expectNear(camera.target, {2.0f, 0.0f, 0.0f}, "target follows");
}

TEST(GCameraMotionsTest, StraightenLevelsTheViewButNotAVerticalOne)
{
    GCamera camera = cameraAt({0.0f, 0.0f, 10.0f}, {0.0f, 5.0f, 0.0f});
    camera.straighten();
    expectNear(camera.target, {0.0f, 0.0f, 10.0f - std::sqrt(125.0f)}, "level at the same distance");
    expectNear(camera.up, {0.0f, 1.0f, 0.0f}, "default up");

    camera = cameraAt({0.0f, 10.0f, 0.0f}, {});
    camera.up = {0.0f, 0.0f, -1.0f};
    camera.straighten();
    expectNear(camera.target, {}, "looking straight down keeps the target");
}

TEST(GCameraMotionsTest, CommandsDispatchAndRefuseBadValues)
{
    GCamera camera = cameraAt({0.0f, 0.0f, 10.0f}, {});
    EXPECT_EQ(camera.applyCommand(7, {1.0f, 2.0f, 3.0f}), 0);
    expectNear(camera.eye, {1.0f, 2.0f, 3.0f}, "setPosition");
    EXPECT_EQ(camera.applyCommand(6, {2.0f, 0.0f, 0.0f}), 0);
    const double width = camera.windowWidth;
    EXPECT_EQ(camera.applyCommand(6, {1.0f, 0.0f, 0.0f}), 0);
    EXPECT_EQ(camera.windowWidth, width);
    EXPECT_EQ(camera.applyCommand(18, {0.01f, 0.0f, 0.0f}), 0);
    EXPECT_FLOAT_EQ(camera.nearFarRatio, 0.01f);
    const int32_t changes = camera.changeCount;
    for (const float bad : {0.0f, 1.5f, -0.1f})
        EXPECT_EQ(camera.applyCommand(18, {bad, 0.0f, 0.0f}), -1) << bad;
    EXPECT_EQ(camera.applyCommand(7, {std::nanf(""), 0.0f, 0.0f}), -1);
    EXPECT_EQ(camera.changeCount, changes);
    EXPECT_FLOAT_EQ(camera.nearFarRatio, 0.01f);
    for (const int32_t unknown : {0, 9, 10, 20, 40})
        EXPECT_EQ(camera.applyCommand(unknown, {}), -1) << unknown;
}

TEST(GCameraFitTest, UnitCubeFromTheFrontByZoom)
{
    const struct {
        double zoom;
        float eyeZ;
    } cases[] = {{1.0, 1.7071f}, {0.95, 1.7706f}, {0.0, 1.5059f}};
    for (const auto& k : cases) {
        GCamera camera = cameraAt({5.0f, 5.0f, 5.0f}, {});
        bool fitted = false;
        camera.fitToBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, GCamera::kViewFront, GCamera::kFitModeFit, 0, false,
                        false, &fitted, kHalfTurn / 4.0, k.zoom);
        SCOPED_TRACE(k.zoom);
        EXPECT_TRUE(fitted);
        expectNear(camera.eye, {0.0f, 0.0f, k.eyeZ}, "eye");
        expectNear(camera.target, {}, "target");
        EXPECT_NEAR(camera.getFieldOfView(), kHalfTurn / 4.0f, 1e-4f);
    }
}

TEST(GCameraFitTest, WideViewportAppliesTheAngleToTheHeight)
{
    GCamera camera = cameraAt({0.0f, 0.0f, 5.0f}, {});
    camera.pixelWidth = 800.0;
    camera.pixelHeight = 400.0;
    camera.fitToBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, GCamera::kViewFront, GCamera::kFitModeFit, 0, false,
                    false, nullptr, kHalfTurn / 4.0, 1.0);
    expectNear(camera.eye, {0.0f, 0.0f, 1.7071f}, "height bounds the fit");
}

TEST(GCameraFitTest, UpAxesByViewTypeAndRefusedPairs)
{
    const struct {
        int32_t viewType;
        int32_t upAxis;
        bool fits;
        Point3<float> up;
    } cases[] = {
        {GCamera::kViewTop, 0, true, {0.0f, 0.0f, -1.0f}},  {GCamera::kViewBottom, 0, true, {0.0f, 0.0f, 1.0f}},
        {GCamera::kViewTop, 1, true, {1.0f, 0.0f, 0.0f}},   {GCamera::kViewLeft, 6, true, {0.0f, 0.0f, -1.0f}},
        {GCamera::kViewFront, 3, false, {}},                {GCamera::kViewFront, 6, false, {}},
        {GCamera::kViewTop, 2, false, {}},                  {GCamera::kViewRight, 4, false, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.viewType << " up " << k.upAxis);
        GCamera camera = cameraAt({0.0f, 0.0f, 5.0f}, {});
        const GCamera before = camera;
        bool fitted = !k.fits;
        camera.fitToBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, k.viewType, GCamera::kFitModeFit, k.upAxis, false,
                        false, &fitted, kHalfTurn / 4.0, 1.0);
        EXPECT_EQ(fitted, k.fits);
        if (k.fits) {
            expectNear(camera.up, k.up, "up");
        } else {
            expectNear(camera.eye, before.eye, "eye unchanged");
            EXPECT_EQ(camera.changeCount, before.changeCount);
        }
    }
}

TEST(GCameraFitTest, OrthographicFitsTheWindowToTheExtent)
{
    GCamera camera = cameraAt({0.0f, 0.0f, 5.0f}, {});
    camera.perspective = false;
    camera.orthographic = true;
    camera.fitToBox({-2.0f, -1.0f, -1.0f}, {2.0f, 1.0f, 1.0f}, GCamera::kViewFront, GCamera::kFitModeFit, 0, false,
                    false, nullptr, kHalfTurn / 4.0, 1.0);
    expectNear(camera.target, {}, "target at the centre");
    expectNear(camera.eye, {0.0f, 0.0f, 2.0f}, "eye behind by the depth");
    EXPECT_NEAR(camera.windowHeight, 4.0, 1e-5);
}

// Turning straight down from a point above the origin leaves neither the old up nor eye x target to make
// an up from: the camera still gets a unit up across its view.
TEST(GCameraMotionsTest, LookingStraightDownKeepsAnUpAcrossTheView)
{
    GCamera camera = cameraAt({0.0f, 4.0f, 0.0f}, {0.0f, 4.0f, -1.0f});
    camera.setDirection({0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(camera.up.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(camera.up.dot(camera.target - camera.eye), 0.0f, 1e-5f);
}
