/*
 * Moves a real GCamera through a CNavigation and checks where eye, target and up end. Input goes
 * in as speeds or increments and is applied by step, which also handles collision and ground
 * through ScriptedWorld; timed moves are applied by runCameraAnimations from the scripted clock.
 * The fixture starts with ground and collision detection off, and a test turns on what it needs
 * before stepping. Tests that expect exact amounts also turn smoothing off, since smoothing
 * spreads an increment over several steps. Calling SetUp again inside a test puts camera, world
 * and controller back to the start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/GShell.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationInput.h"
#include "navigation/INavigationHost.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"

namespace {

// A world of one wall (the plane z = wallZ, facing +z) over flat ground at groundY, with a scripted clock.
class ScriptedWorld final : public INavigationWorld {
public:
    // The clock stands still until a test adds to time, so animations advance by exactly the
    // amounts written in the tests.
    double worldTime() override { return time; }
    float collisionRadius() const override { return radius; }
    float avatarHeight() const override { return height; }
    float stepHeight() const override { return step; }
    bool collisionQuery(GShell& probe, Point3<float>& normal) override
    {
        // The probe reaches the wall when any of its corners lies on or behind it.
        ++queries;
        // Recorded before the wall is looked at, so a test without a wall can still examine the
        // box that was asked about.
        lastProbe.assign(probe.vertices.data(), probe.vertices.data() + probe.vertices.getCount());
        if (!hasWall)
            return false;
        for (const Point3<float>& corner : lastProbe) {
            // Only z is compared, so the wall has no edges in x or y, and a corner exactly on the
            // plane counts as a hit. The normal is left untouched when nothing is hit.
            if (corner.z <= wallZ) {
                normal = wallNormal;
                return true;
            }
        }
        return false;
    }
    // Answers with the point where the eye would stand, not the ground itself: ground at 0 and a
    // height of 1.6 give y 1.6. The ground is found at whatever distance below the eye, so how far
    // to drop is left to the controller.
    int32_t findGround(const Point3<float>& eye, Point3<float>& standing, Point3<float>& normal) override
    {
        if (!hasGround)
            return 0;
        standing = Point3<float>{eye.x, groundY + height, eye.z};
        normal = groundNormal;
        return 1;
    }
    bool pickPoint(float, float, Point3<float>& hit) override
    {
        // The hit is written even when the answer is false, so the return value alone tells
        // whether it counts. The screen position plays no part.
        hit = pickHit;
        return hasPick;
    }
    void setOnGround(bool on) override { onGround = on; }
    void report(const wchar_t* text) override { reported = text; }

    double time = 100.0;
    float radius = 0.25f;
    float height = 1.6f;
    float step = 0.75f;
    bool hasWall = false;
    float wallZ = 0.0f;
    Point3<float> wallNormal{0.0f, 0.0f, 1.0f};
    bool hasGround = false;
    float groundY = 0.0f;
    Point3<float> groundNormal{0.0f, 1.0f, 0.0f};
    bool hasPick = false;
    Point3<float> pickHit{};
    bool onGround = false;
    std::wstring reported;
    int queries = 0;
    std::vector<Point3<float>> lastProbe;
};

// Keeps one flag word that the controller reads, changes and writes back, so a test can see which
// bits it touched.
class CursorHost final : public INavigationHost {
public:
    uint32_t getCursorFlags() const override { return flags; }
    void setCursorFlags(uint32_t value) override { flags = value; }
    uint32_t flags = 0;
};

struct NavigationMotion : ::testing::Test {
    void SetUp() override
    {
        camera = GCamera();
        world = ScriptedWorld();
        // Camera and world are assigned in place and keep their addresses, while the controller is
        // built anew, so no slot, animation or switch survives from the case before.
        navigation = std::make_unique<CNavigation>();
        camera.setEyeTargetUp({0.0f, 1.6f, 10.0f}, {0.0f, 1.6f, 0.0f}, {0.0f, 1.0f, 0.0f}, camera.fitMode,
                              camera.getFieldOfView());
        navigation->camera = &camera;
        navigation->world = &world;
        navigation->groundDetection = false;
        navigation->collisionDetection = false;
    }
    // Passing false makes each step count as a fixed 0.04 seconds, which keeps the results
    // independent of how fast the test runs.
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            navigation->step(false);
    }
    float toTarget() const { return (camera.target - camera.eye).length(); }

    // Camera and world are declared before the controller and so are destroyed after it; the
    // controller holds plain pointers to both.
    GCamera camera;
    ScriptedWorld world;
    // Not copyable: remade for each table case.
    std::unique_ptr<CNavigation> navigation;
};

TEST_F(NavigationMotion, AForwardSpeedMovesTheEyeTowardsTheTargetAndABackwardOneAway)
{
    // Speeds are per second and each step is 0.04 s without real time; the view distance keeps.
    for (const float speed : {1.0f, -1.0f}) {
        SetUp();
        const float startZ = camera.eye.z;
        navigation->setMoveInput(0.0f, 0.0f, speed, 0);
        steps(5);
        const float moved = startZ - camera.eye.z;
        // Moved is negative for the backward speed, so the product is positive whenever the eye
        // went the way the speed asked.
        EXPECT_GT(moved * speed, 0.0f) << speed;
        // Five steps of 0.04 s at 1 per second cover at most 0.2. This is an upper bound only; the
        // exact distance is not demanded.
        EXPECT_LT(std::fabs(moved), 5 * 0.04f + 1e-4f);
        EXPECT_NEAR(toTarget(), 10.0f, 1e-3f);
        EXPECT_FLOAT_EQ(camera.eye.x, 0.0f);
    }
}

TEST_F(NavigationMotion, AWalkDragUpMovesTowardsTheTargetAndDownAway)
{
    struct Case {
        float dy;  // pixels, screen down positive
        bool closer;
    };
    for (const Case c : {Case{-50.0f, true}, Case{50.0f, false}}) {
        SetUp();
        navigation->setMode(CNavigation::kModeWalk, false);
        // setMode applies the switches of its mode, so the two detections have to be turned off
        // after it and not before.
        navigation->groundDetection = false;
        navigation->collisionDetection = false;
        CNavigationInput input(*navigation);
        ASSERT_TRUE(input.onDrag(0.0f, c.dy, true));
        steps(2);
        EXPECT_NEAR(toTarget(), 10.0f, 1e-4f);  // the view keeps its length
        EXPECT_EQ(camera.eye.z < 10.0f, c.closer) << c.dy;
        EXPECT_NE(camera.eye.z, 10.0f);
    }
}

TEST_F(NavigationMotion, IncrementsApplyOnceInFullWithoutSmoothingAndSpreadOutWithIt)
{
    navigation->smoothingEnabled = false;
    navigation->addIncrement(CNavigation::kChZ, 2.0);
    steps(1);
    EXPECT_NEAR(camera.eye.z, 8.0f, 1e-4f);
    // Three further steps without input must not move the eye, which shows that the first step
    // used the increment up.
    steps(3);
    EXPECT_NEAR(camera.eye.z, 8.0f, 1e-4f);

    SetUp();
    navigation->smoothingEnabled = true;
    navigation->addIncrement(CNavigation::kChZ, 2.0);
    steps(1);
    const float first = 10.0f - camera.eye.z;
    EXPECT_GT(first, 0.0f);
    EXPECT_LT(first, 2.0f);
    steps(40);  // the rest below the moving threshold is dropped with the dynamics
    // The tolerance is wider than above because the small remainder is dropped and not applied.
    EXPECT_NEAR(camera.eye.z, 8.0f, 5e-3f);
}

TEST_F(NavigationMotion, ZoomScalesTheWindowWithinAQuarter)
{
    struct Case {
        double zoom;
        double factor;
    };
    // The window grows by 1 + zoom with the zoom held to 0.25 either way: 0.5 gives 1.25 and -0.5
    // gives 0.75, while 0.1 is inside the range and gives 1.1.
    for (const Case c : {Case{0.5, 1.25}, Case{-0.5, 0.75}, Case{0.1, 1.1}}) {
        SetUp();
        navigation->smoothingEnabled = false;
        const double width = camera.windowWidth;
        navigation->addIncrement(CNavigation::kChZoom, c.zoom);
        steps(1);
        EXPECT_NEAR(camera.windowWidth, width * c.factor, 1e-6) << c.zoom;
    }
}

TEST_F(NavigationMotion, AnIdleControllerLeavesTheCameraAlone)
{
    // The change count is compared and not the position, so an idle step may not even register a
    // change.
    const int32_t changes = camera.changeCount;
    steps(3);
    EXPECT_EQ(camera.changeCount, changes);
    EXPECT_FALSE(navigation->moving);
}

TEST(NavigationLimitAngle, UnlimitedWrapsAndLimitedSlowsThenStops)
{
    constexpr double kPi = std::numbers::pi;
    // Angles are in radians, limits in degrees. Limits of -400 and 400 span more than a full turn
    // and so mean no limit; 3.3 passes pi and comes back as 3.3 - 2 * pi, about -2.98.
    EXPECT_NEAR(CNavigation::limitAngle(3.0, 0.3, -400.0, 400.0), 3.3 - 2.0 * kPi, 1e-12);
    EXPECT_NEAR(CNavigation::limitAngle(-3.0, -0.3, -400.0, 400.0), -3.3 + 2.0 * kPi, 1e-12);
    const double limit = 30.0 * kPi / 180.0;
    // Far from the limit the whole delta applies; within the last 30 degrees it shrinks; the limit holds.
    EXPECT_NEAR(CNavigation::limitAngle(-1.0, 0.1, -30.0, 30.0), -0.9, 1e-12);
    // At 15 degrees, halfway to the limit, less than half of the requested 0.1 is applied.
    const double near = CNavigation::limitAngle(limit * 0.5, 0.1, -30.0, 30.0);
    EXPECT_LT(near - limit * 0.5, 0.1 * 0.5);
    // A delta of 1.0 from just short of the limit must not carry the angle past it.
    EXPECT_DOUBLE_EQ(CNavigation::limitAngle(limit - 1e-3, 1.0, -30.0, 30.0) <= limit, true);
    EXPECT_DOUBLE_EQ(CNavigation::limitAngle(limit, 1.0, -30.0, 30.0), limit);
}

TEST_F(NavigationMotion, TurningAboutTheCentreKeepsTheDistanceAndStopsAtTheHorizontalLimit)
{
    constexpr double kPi = std::numbers::pi;
    navigation->smoothingEnabled = false;
    navigation->rotationCenter = Point3<float>{0.0f, 1.6f, 0.0f};
    navigation->addIncrement(CNavigation::kChAlpha, kPi / 2.0);
    steps(1);
    // A quarter turn in azimuth: the eye goes from +z to +x, still looking at the centre.
    EXPECT_NEAR(camera.eye.x, 10.0f, 1e-3f);
    EXPECT_NEAR(camera.eye.z, 0.0f, 1e-3f);
    EXPECT_NEAR(camera.target.x, 0.0f, 1e-3f);
    EXPECT_NEAR(camera.target.z, 0.0f, 1e-3f);

    SetUp();
    navigation->smoothingEnabled = false;
    navigation->rotationCenter = Point3<float>{0.0f, 1.6f, 0.0f};
    // The first entry is the lower limit and the second the upper, both in degrees.
    navigation->rotateLimits[0] = -30.0f;
    navigation->rotateLimits[1] = 30.0f;
    // Twenty requests of 0.2 ask for 4 radians, about 229 degrees, so it is the limit that stops
    // the turn and not a lack of input.
    for (int i = 0; i < 20; ++i) {
        navigation->addIncrement(CNavigation::kChAlpha, 0.2);
        steps(1);
    }
    // Measured from +z towards +x. The centre has x and z of 0, so the eye's own coordinates are
    // enough.
    const double azimuth = std::atan2(camera.eye.x, camera.eye.z) * 180.0 / kPi;
    EXPECT_LE(azimuth, 30.0 + 1e-3);
    // The slowdown before the limit may not stall the turn far short of it.
    EXPECT_GT(azimuth, 25.0);
    EXPECT_NEAR((camera.eye - navigation->rotationCenter).length(), 10.0f, 1e-3f);
}

TEST_F(NavigationMotion, WalkingStraightIntoAWallStopsWithoutSlidingAndAGrazingWalkSlides)
{
    navigation->collisionDetection = true;
    navigation->smoothingEnabled = false;
    world.hasWall = true;
    world.wallZ = 9.5f;
    // Unhindered, the move would end at z 6, far behind the wall at 9.5.
    navigation->addIncrement(CNavigation::kChZ, 4.0);
    steps(1);
    // The eye stops one radius of 0.25 in front of the wall, at about 9.75 or farther.
    EXPECT_GE(camera.eye.z, 9.5f + world.radius - 1e-3f);
    EXPECT_NEAR(camera.eye.x, 0.0f, 1e-4f);
    EXPECT_EQ(navigation->collisionCount, 1);

    // A move at 80 degrees to the wall's normal slides along it.
    SetUp();
    navigation->collisionDetection = true;
    navigation->smoothingEnabled = false;
    const float angle = 80.0f * std::numbers::pi_v<float> / 180.0f;
    world.hasWall = true;
    world.wallZ = 9.5f;
    // The two increments make one move: about 3.94 sideways and 0.69 towards the wall, which
    // unhindered would end near z 9.31, behind the wall.
    navigation->addIncrement(CNavigation::kChX, 4.0 * std::sin(angle));
    navigation->addIncrement(CNavigation::kChZ, 4.0 * std::cos(angle));
    steps(1);
    EXPECT_GE(camera.eye.z, 9.5f);
    // Stopped at the wall the eye would be near x 2.6; the slide carries it on along the wall.
    EXPECT_GT(camera.eye.x, 3.0f);
}

TEST_F(NavigationMotion, TheProbeBoxSpansFromTheEyeToStepHeightAndOneRadiusBeyondTheMove)
{
    navigation->collisionDetection = true;
    navigation->smoothingEnabled = false;
    navigation->addIncrement(CNavigation::kChZ, 1.0);
    // There is no wall, so the move runs in full, but the probe is still handed to the world and
    // recorded.
    steps(1);
    ASSERT_EQ(world.lastProbe.size(), 8u);
    BBox box;
    box.setFromPoints(8, world.lastProbe.data());
    // Eye at height 1.6 moving from z 10 to 9: down to the step height, 0.8 radii either side, one radius on.
    EXPECT_NEAR(box.minimum.y, 0.75f, 1e-5f);
    EXPECT_NEAR(box.maximum.y, 1.6f, 1e-5f);
    EXPECT_NEAR(box.minimum.x, -0.2f, 1e-5f);
    EXPECT_NEAR(box.maximum.x, 0.2f, 1e-5f);
    EXPECT_NEAR(box.minimum.z, 9.0f - world.radius, 1e-5f);
    EXPECT_NEAR(box.maximum.z, 10.0f, 1e-5f);
}

TEST_F(NavigationMotion, TheCollisionCursorFollowsTheHitsButStaysOnInGame)
{
    CursorHost host;
    struct Case {
        const char* what;
        int32_t mode;
        bool wall;
        uint32_t flagsAfter;
    };
    const Case cases[] = {
        {"hit", CNavigation::kModeFly, true, 0x1u},
        {"free walk clears it", CNavigation::kModeFly, false, 0x0u},
        {"free GAME keeps it", CNavigation::kModeGame, false, 0x1u},
    };
    for (const Case& c : cases) {
        SetUp();
        navigation->host = &host;
        // Written directly, because setMode would also apply the mode's switches and change the
        // cursor flags under test.
        navigation->effectiveMode = c.mode;
        navigation->collisionDetection = true;
        navigation->smoothingEnabled = false;
        // The hit bit starts set in every case, so that clearing it can be seen. The second bit
        // belongs to something else and has to survive.
        host.flags = 0x1u | 0x10000u;
        world.hasWall = c.wall;
        world.wallZ = 9.5f;
        navigation->addIncrement(CNavigation::kChZ, 1.0);
        steps(1);
        EXPECT_EQ(host.flags, c.flagsAfter | 0x10000u) << c.what;
    }
}

TEST_F(NavigationMotion, GroundFollowingSnapsOnGentleGroundAndFallsOffALedgeWithGrowingSpeed)
{
    navigation->groundDetection = true;
    navigation->gravity = true;
    world.hasGround = true;
    // Standing a little above level ground: the eye snaps to avatar height.
    camera.eye.y = camera.target.y = 1.7f;
    // An idle controller does nothing, so a tiny sideways move is needed to make the step look at
    // the ground.
    navigation->addIncrement(CNavigation::kChX, 0.01);
    navigation->smoothingEnabled = false;
    steps(1);
    // Level ground counts as falling (e > -0.01), so a small drop is taken at most the fall distance.
    EXPECT_LT(camera.eye.y, 1.7f);
    // Ground at 0 plus the avatar height of 1.6 is the lowest the eye may get.
    EXPECT_GE(camera.eye.y, 1.6f - 1e-4f);

    // A ledge far higher than the avatar: the viewer falls, faster each step.
    SetUp();
    navigation->groundDetection = true;
    navigation->gravity = true;
    navigation->smoothingEnabled = false;
    world.hasGround = true;
    world.groundY = -50.0f;
    // Added once, before the loop: the later steps get no input, so the fall itself has to keep
    // the controller going.
    navigation->addIncrement(CNavigation::kChX, 0.01);
    float last = camera.eye.y;
    float lastDrop = 0.0f;
    for (int i = 0; i < 4; ++i) {
        steps(1);
        const float drop = last - camera.eye.y;
        // The first drop is compared with 0, and each later one must be larger than the one
        // before.
        EXPECT_GT(drop, lastDrop) << i;
        EXPECT_TRUE(navigation->groundFollowing);
        last = camera.eye.y;
        lastDrop = drop;
    }
    // The controller tells the world about its state through setOnGround, and a falling viewer is
    // not on the ground.
    EXPECT_FALSE(world.onGround);

    // Gravity off: a viewer above the ground stays there.
    SetUp();
    navigation->groundDetection = true;
    navigation->smoothingEnabled = false;
    world.hasGround = true;
    // The ground would put the eye at -3.4. Gravity is not turned on for this controller, so the
    // eye has to stay at 1.6.
    world.groundY = -5.0f;
    navigation->addIncrement(CNavigation::kChX, 0.01);
    steps(3);
    EXPECT_FLOAT_EQ(camera.eye.y, 1.6f);
}

TEST_F(NavigationMotion, BeamToTravelsNineTenthsButStopsFourRadiiShort)
{
    struct Case {
        float distance;
        float travel;
    };
    // The travel is the smaller of 0.9 * distance and distance - 4 * 0.25, but not below 0. For 10
    // both give 9, for 2 the second gives 1, and for 0.5 it would be negative, so the eye stays.
    for (const Case c : {Case{10.0f, 9.0f}, Case{0.5f, 0.0f}, Case{2.0f, 1.0f}}) {
        SetUp();
        world.hasPick = true;
        world.pickHit = Point3<float>{5.0f, 1.6f, 10.0f - c.distance};
        camera.target = Point3<float>{5.0f, 1.6f, 0.0f};
        // Eye, target and hit share the same x, so the way to the hit is straight along -z and can
        // be read off z alone.
        camera.eye.x = 5.0f;
        ASSERT_TRUE(navigation->pickUnderCursor(0.0f, 0.0f));
        EXPECT_TRUE(navigation->beaming);
        world.time += 1.0;
        navigation->runCameraAnimations();
        const float midway = 10.0f - camera.eye.z;
        // Far beyond the length of the animation, so this run has to land exactly on the end and
        // switch the animation off.
        world.time += 10.0;
        navigation->runCameraAnimations();
        EXPECT_NEAR(10.0f - camera.eye.z, c.travel, 1e-4f) << c.distance;
        EXPECT_LE(midway, c.travel + 1e-4f);
        EXPECT_FALSE(navigation->animations[0].active);
        // The view turned to the hit.
        const Point3<float> view = (camera.target - camera.eye).normalized();
        EXPECT_NEAR(view.z, -1.0f, 1e-3f);
    }
    world.hasPick = false;
    EXPECT_FALSE(navigation->pickUnderCursor(0.0f, 0.0f));
    EXPECT_EQ(world.reported, L"Found no object under cursor");
}

TEST_F(NavigationMotion, ARestartedMoveEasesOutOnlyAfterATenthOfASecond)
{
    navigation->animateEyeTo(1.0, {0.0f, 1.6f, 0.0f});
    // 0.05 s after the first request is too soon for easing out; the 0.2 s further down is long
    // enough. The flag is decided when the move is requested, so no animation has to run in
    // between.
    world.time += 0.05;
    navigation->animateEyeTo(1.0, {0.0f, 1.6f, 0.0f});
    EXPECT_FALSE(navigation->eyeAnimation.easeOut);
    world.time += 0.2;
    navigation->animateEyeTo(1.0, {0.0f, 1.6f, 0.0f});
    EXPECT_TRUE(navigation->eyeAnimation.easeOut);
}

TEST_F(NavigationMotion, TheCameraNodesMoveRequestRunsAsAnAnimation)
{
    navigation->animateMoveTo({0.0f, 1.6f, 4.0f}, 2.0);
    // This run happens before the clock moves. One second later half of the 2 seconds is over, and
    // the eye is at 10 - 6 / 2 = 7.
    navigation->runCameraAnimations();
    world.time += 1.0;
    navigation->runCameraAnimations();
    EXPECT_NEAR(camera.eye.z, 7.0f, 1e-3f);  // halfway on the ease-in-out curve
    // 2.5 s in total is beyond the 2 s asked for, so the move ends at its goal and the request is
    // cleared.
    world.time += 1.5;
    navigation->runCameraAnimations();
    EXPECT_NEAR(camera.eye.z, 4.0f, 1e-4f);
    EXPECT_FALSE(navigation->moveToRequested);
}

}  // namespace

// Rotation about the centre turns eye, view and up together: yaw about up, pitch about the side axis and
// roll about the axis out of the screen, as the camera's own roll turns up; up ends perpendicular to the view.
TEST_F(NavigationMotion, RotationAboutTheCentreAndRollTurnTheViewAboutTheCameraAxes)
{
    constexpr double kQuarter = std::numbers::pi / 2.0;
    // The expected camera after a quarter turn. Pitch takes the eye from 10 in front of the centre
    // to straight below it, 1.6 - 10 = -8.4, with up pointing to +z; both rolls leave eye and
    // target in place and turn up from +y to -x.
    struct Case {
        const char* what;
        int32_t channel;
        Point3<float> eye;
        Point3<float> target;
        Point3<float> up;
    };
    // From 10 in front of the centre (0, 1.6, 0), looking at it with +y up.
    const Case cases[] = {
        {"yaw", CNavigation::kChPhiR, {10.0f, 1.6f, 0.0f}, {0.0f, 1.6f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {"pitch", CNavigation::kChOmegaR, {0.0f, -8.4f, 0.0f}, {0.0f, 1.6f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {"roll about the centre", CNavigation::kChRhoR, {0.0f, 1.6f, 10.0f}, {0.0f, 1.6f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {"roll", CNavigation::kChRoll, {0.0f, 1.6f, 10.0f}, {0.0f, 1.6f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SetUp();
        navigation->smoothingEnabled = false;
        navigation->rotationCenter = {0.0f, 1.6f, 0.0f};
        navigation->addIncrement(c.channel, kQuarter);
        steps(1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(camera.eye[i], c.eye[i], 1e-4f) << c.what << " eye " << i;
            EXPECT_NEAR(camera.target[i], c.target[i], 1e-4f) << c.what << " target " << i;
            EXPECT_NEAR(camera.up[i], c.up[i], 1e-5f) << c.what << " up " << i;
        }
    }

    // An up leaning along the view comes out of a turn about the centre perpendicular to it.
    SetUp();
    navigation->smoothingEnabled = false;
    navigation->rotationCenter = {0.0f, 1.6f, 0.0f};
    // Neither of unit length nor perpendicular to the view along -z, so both properties checked
    // below have to come from the step.
    camera.up = Point3<float>{0.3f, 1.0f, 0.5f};
    navigation->addIncrement(CNavigation::kChPhiR, 0.4);
    steps(1);
    const Point3<float> view = (camera.target - camera.eye).normalized();
    EXPECT_NEAR(camera.up.dot(view), 0.0f, 1e-5f);
    EXPECT_NEAR(camera.up.length(), 1.0f, 1e-5f);
    EXPECT_NEAR((camera.eye - navigation->rotationCenter).length(), 10.0f, 1e-4f);
}
