#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/GShell.h"
#include "navigation/CNavigation.h"
#include "navigation/INavigationHost.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"

namespace {

// The browser's follow outputs as a host keeps them: what the controller sends it reads back.
class FollowHost final : public INavigationHost {
public:
    void getFollowSettings(Point3<float>& d, Point3<float>& o, Point3<float>& p) const override
    {
        d = dolly;
        o = orbit;
        p = pan;
    }
    void publishFollowOffsets(const Point3<float>& d, const Point3<float>& o) override
    {
        dolly = d;
        orbit = o;
        ++published;
    }
    void requestRedraw() override { ++redraws; }

    Point3<float> dolly{};
    Point3<float> orbit{};
    Point3<float> pan{};
    int published = 0;
    int redraws = 0;
};

// A world without geometry: the boom probe meets a wall only when one is set.
class EmptyWorld final : public INavigationWorld {
public:
    double worldTime() override { return 0.0; }
    float collisionRadius() const override { return 0.25f; }
    float avatarHeight() const override { return 1.6f; }
    float stepHeight() const override { return 0.75f; }
    bool collisionQuery(GShell&, Point3<float>&) override { return false; }
    bool collisionSweep(int32_t kind, GShell&, const Point3<float>&, const Point3<float>& end, Point3<float>& touch,
                        Point3<float>& normal) override
    {
        lastKind = kind;
        if (!wall || end.z <= wallZ)
            return false;
        touch = {end.x, end.y, wallZ};
        normal = {0.0f, 0.0f, 1.0f};
        return true;
    }
    int32_t findGround(const Point3<float>&, Point3<float>&, Point3<float>&) override { return 0; }
    bool pickPoint(float, float, Point3<float>&) override { return false; }
    void setOnGround(bool) override {}
    void report(const wchar_t*) override {}

    bool wall = false;
    float wallZ = 0.0f;
    int32_t lastKind = 0;
};

void expectPlaced(const Point3<float>& p, const Point3<float>& q, float tolerance, const char* what)
{
    EXPECT_NEAR(p.x, q.x, tolerance) << what;
    EXPECT_NEAR(p.y, q.y, tolerance) << what;
    EXPECT_NEAR(p.z, q.z, tolerance) << what;
}

struct ThirdPerson : ::testing::Test {
    void SetUp() override
    {
        navigation = std::make_unique<CNavigation>();
        camera.setEyeTargetUp({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, camera.fitMode,
                              camera.getFieldOfView());
        camera.nearDistance = 0.1;
        navigation->camera = &camera;
        navigation->activeCamera = &active;
        navigation->thirdPersonCamera = &third;
        navigation->host = &host;
        navigation->world = &world;
        navigation->collisionDetection = false;
        navigation->groundDetection = false;
    }

    GCamera camera;
    GCamera active;
    GCamera third;
    FollowHost host;
    EmptyWorld world;
    std::unique_ptr<CNavigation> navigation;
};

TEST_F(ThirdPerson, AnOffsetSendsTheFollowDollyAndOrbitAndPlacesTheCameraBehind)
{
    navigation->setThirdPersonView({5.0f, 0.25f, 0.0f});
    EXPECT_TRUE(navigation->thirdPersonView);
    expectPlaced(host.dolly, {0.0f, 0.0f, -5.0f}, 0.0f, "followDolly");
    expectPlaced(host.orbit, {0.25f, 0.0f, 0.0f}, 0.0f, "followOrbit");

    navigation->setThirdPersonView({5.0f, 0.0f, 0.0f});
    navigation->thirdPersonTau = 0.0f;
    navigation->step(false);
    expectPlaced(third.eye, {0.0f, 0.0f, 10.0f}, 1e-5f, "5 units behind the viewer");
    expectPlaced(third.target - third.eye, camera.target - camera.eye, 1e-5f, "looking the viewer's way");
    EXPECT_EQ(world.lastKind, 6);

    // A zero offset switches the view off and sends nothing.
    const int published = host.published;
    navigation->setThirdPersonView({0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(navigation->thirdPersonView);
    EXPECT_EQ(host.published, published);
    EXPECT_GT(host.redraws, 0);
}

TEST_F(ThirdPerson, TheBoomProbeKeepsTheCameraInFrontOfAWall)
{
    navigation->setThirdPersonView({5.0f, 0.0f, 0.0f});
    navigation->thirdPersonTau = 0.0f;
    world.wall = true;
    world.wallZ = 8.0f;
    navigation->step(false);
    // The near plane, a little ahead of the eye, stops at the wall.
    EXPECT_GT(third.eye.z, 8.0f);
    EXPECT_LE(third.eye.z, 8.1f);
    EXPECT_FLOAT_EQ(third.target.z - third.eye.z, -5.0f);
}

// The viewer moves 1 unit forward between steps: smoothing makes the camera lag, except with a time
// constant of 0 or in the modes that turn about a centre.
TEST_F(ThirdPerson, SmoothingLagsBehindUnlessOffOrExamining)
{
    struct Case {
        const char* what;
        int32_t mode;
        float tau;
        bool lags;
    };
    const Case cases[] = {{"walk, smoothed", CNavigation::kModeWalk, 0.13f, true},
                          {"walk, time constant 0", CNavigation::kModeWalk, 0.0f, false},
                          {"examine", CNavigation::kModeExamine, 0.13f, false}};
    for (const Case& c : cases) {
        SetUp();
        navigation->effectiveMode = c.mode;
        navigation->thirdPersonTau = c.tau;
        navigation->setThirdPersonView({5.0f, 0.0f, 0.0f});
        navigation->step(false);
        camera.translate({0.0f, 0.0f, -1.0f});
        navigation->step(false);
        if (c.lags) {
            EXPECT_GT(third.eye.z, 9.05f) << c.what;
            EXPECT_LT(third.eye.z, 10.0f) << c.what;
            EXPECT_TRUE(navigation->thirdPersonSmoothing.valid) << c.what;
        } else {
            EXPECT_FLOAT_EQ(third.eye.z, 9.0f) << c.what;
            EXPECT_FALSE(navigation->thirdPersonSmoothing.valid) << c.what;
        }
    }
}

// The near clamp moves the camera by a fraction whose divisor is the placed eye's depth before the near
// plane: at zero depth the camera is left where smoothing put it.
TEST_F(ThirdPerson, TheNearClampSkipsAZeroDivisor)
{
    navigation->thirdPersonTau = 0.13f;
    navigation->thirdPersonExtents.nearDistance = 1.0;
    // The smoothed eye at the origin looking down -z, the near plane's centre at z = -1 where the viewer
    // and the placed eye stand.
    navigation->captureThirdPerson(camera);
    navigation->thirdPersonSmoothing.eye = {0.0f, 0.0f, 0.0f};
    navigation->thirdPersonSmoothing.direction = {0.0f, 0.0f, -1.0f};
    active.eye = {0.0f, 0.0f, -1.0f};
    third.eye = {0.0f, 0.0f, -1.0f};
    third.target = {0.0f, 0.0f, -2.0f};
    third.up = {0.0f, 1.0f, 0.0f};
    navigation->smoothThirdPerson(0.0);
    EXPECT_TRUE(std::isfinite(third.eye.z));
    expectPlaced(third.eye, {0.0f, 0.0f, 0.0f}, 0.0f, "left in place");

    // With a placed eye behind the plane the clamp pulls the camera towards it.
    navigation->thirdPersonSmoothing.eye = {0.0f, 0.0f, 0.0f};
    third.eye = {0.0f, 0.0f, 1.0f};
    third.target = {0.0f, 0.0f, 0.0f};
    navigation->smoothThirdPerson(0.0);
    EXPECT_GT(third.eye.z, 0.0f);
    EXPECT_TRUE(std::isfinite(third.eye.z));
}

}  // namespace
