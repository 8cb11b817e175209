#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/Matrix.h"
#include "navigation/CNavigation.h"
#include "navigation/INavigationHost.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A world seen through the navigation camera itself (so screen positions follow the camera's moves), with a
// scripted pick, box, ground, clock, viewpoint frame and clipboard.
class ViewWorld final : public INavigationWorld {
public:
    double worldTime() override { return time; }
    float collisionRadius() const override { return 0.25f; }
    float avatarHeight() const override { return 1.6f; }
    float stepHeight() const override { return 0.75f; }
    bool collisionQuery(GShell&, Point3<float>&) override { return false; }
    int32_t findGround(const Point3<float>& eye, Point3<float>& standing, Point3<float>& normal) override
    {
        if (!hasGround)
            return 0;
        standing = Point3<float>{eye.x, 1.6f, eye.z};
        normal = Point3<float>{0.0f, 1.0f, 0.0f};
        return 1;
    }
    bool pickPoint(float, float, Point3<float>& hit) override
    {
        hit = pickHit;
        return hasPick;
    }
    void setOnGround(bool) override {}
    void report(const wchar_t* text) override { reports.emplace_back(text); }
    BBox sceneBox() override { return box; }
    Matrix viewpointMatrix() override { return frame; }
    Point3<float> worldToScreen(const Point3<float>& point) override
    {
        Point3<float> out{};
        worldCamera().getViewProjection().transformPoint(point, out);
        return out;
    }
    Point3<float> screenToWorld(const Point3<float>& point) override
    {
        Point3<float> out{};
        worldCamera().getInverseViewProjection().transformPoint(point, out);
        return out;
    }
    bool pickRay(float x, float y, Point3<float>& nearPoint, Point3<float>& farPoint) override
    {
        GCamera& active = worldCamera();
        active.updateMatrices();
        active.unprojectPoint((x + 1.0f) * 0.5f, (y + 1.0f) * 0.5f, nearPoint, farPoint);
        return true;
    }
    bool setClipboardText(const std::string& text) override
    {
        if (refuseClipboard)
            return false;
        clipboard = text;
        return true;
    }

    // The navigation camera carried into the world by the frame.
    GCamera& worldCamera()
    {
        active = *camera;
        active.transform(frame);
        return active;
    }

    GCamera* camera = nullptr;
    GCamera active;
    double time = 100.0;
    bool hasPick = false;
    Point3<float> pickHit{};
    bool hasGround = false;
    BBox box;
    Matrix frame;
    std::vector<std::wstring> reports;
    std::string clipboard;
    bool refuseClipboard = false;
};

class ViewsCursorHost final : public INavigationHost {
public:
    uint32_t getCursorFlags() const override { return flags; }
    void setCursorFlags(uint32_t value) override { flags = value; }
    uint32_t flags = 0;
};

void expectNear(const Point3<float>& p, const Point3<float>& q, float tolerance, const char* what)
{
    EXPECT_NEAR(p.x, q.x, tolerance) << what;
    EXPECT_NEAR(p.y, q.y, tolerance) << what;
    EXPECT_NEAR(p.z, q.z, tolerance) << what;
}

// The camera's roll: how far its up leans towards the horizontal side of the view.
float rollOf(const GCamera& camera)
{
    const Point3<float> view = (camera.target - camera.eye).normalized();
    const Point3<float> side = view.cross(Point3<float>{0.0f, 1.0f, 0.0f}).normalized();
    return std::asin(std::clamp(camera.up.normalized().dot(side), -1.0f, 1.0f));
}

struct NavigationViews : ::testing::Test {
    void SetUp() override
    {
        camera = GCamera();
        camera.setEyeTargetUp({0.0f, 1.6f, 10.0f}, {0.0f, 1.6f, 0.0f}, {0.0f, 1.0f, 0.0f}, camera.fitMode, 0.8);
        camera.defaultUp = Point3<float>{0.0f, 1.0f, 0.0f};
        world = std::make_unique<ViewWorld>();
        world->camera = &camera;
        navigation = std::make_unique<CNavigation>();
        navigation->camera = &camera;
        navigation->world = world.get();
        navigation->host = &host;
        navigation->groundDetection = false;
        navigation->collisionDetection = false;
        navigation->smoothingEnabled = false;
    }
    // Frames 0.02 s apart: the animations, then the motion step.
    void frames(int count, double dt = 0.02)
    {
        for (int i = 0; i < count; ++i) {
            world->time += dt;
            navigation->runCameraAnimations();
            navigation->step(false);
        }
    }

    GCamera camera;
    ViewsCursorHost host;
    std::unique_ptr<ViewWorld> world;
    std::unique_ptr<CNavigation> navigation;
};

TEST_F(NavigationViews, TheRotationCentreIsPickedInsideTheWorldBoxAndIsTheBoxCentreOutsideIt)
{
    // The navigation frame sits 100 units along z in the world.
    struct Case {
        const char* what;
        bool eyeInside;
        bool hasPick;
        Point3<float> center;  // navigation frame
        bool explicitCenter;
    };
    const Case cases[] = {
        {"inside, hit", true, true, {1.0f, 2.0f, 3.0f}, false},
        {"inside, no hit: the target", true, false, {0.0f, 1.6f, 0.0f}, false},
        {"outside: the box centre", false, true, {0.0f, 1.0f, -20.0f}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        world->frame.initTranslation({0.0f, 0.0f, 100.0f});
        world->box.minimum.set(-5.0f, 0.0f, c.eyeInside ? 60.0f : 70.0f);
        world->box.maximum.set(5.0f, 2.0f, c.eyeInside ? 120.0f : 90.0f);
        world->hasPick = c.hasPick;
        world->pickHit = Point3<float>{1.0f, 2.0f, 103.0f};
        navigation->centerExplicit = !c.explicitCenter;
        navigation->pickRotationCenter(0.1f, 0.2f);
        expectNear(navigation->rotationCenter, c.center, 1e-4f, c.what);
        EXPECT_EQ(navigation->centerExplicit, c.explicitCenter) << c.what;
    }

    // The centre at the target lies in the middle of the screen.
    SetUp();
    navigation->rotationCenter = camera.target;
    const Point3<float> onScreen = navigation->getRotationCenterOnScreen();
    EXPECT_NEAR(onScreen.x, 0.0f, 1e-5f);
    EXPECT_NEAR(onScreen.y, 0.0f, 1e-5f);
}

TEST_F(NavigationViews, APanDragKeepsTheGrabbedPointUnderThePointer)
{
    struct Case {
        const char* what;
        bool hasPick;
    };
    for (const Case c : {Case{"grabbed surface", true}, Case{"no surface: the box centre's depth", false}}) {
        SetUp();
        world->hasPick = c.hasPick;
        world->pickHit = Point3<float>{1.0f, 2.0f, 0.0f};
        world->box.minimum.set(-1.0f, -1.0f, -4.0f);
        world->box.maximum.set(1.0f, 1.0f, -2.0f);
        const Point3<float> grabbedScreen = world->worldToScreen(world->pickHit);
        navigation->setPanAnchorByPick(grabbedScreen.x, grabbedScreen.y);
        ASSERT_TRUE(navigation->panAnchor.valid) << c.what;
        const Point3<float> grabbed = navigation->panAnchor.world;
        if (!c.hasPick) {
            EXPECT_NEAR(grabbed.z, -3.0f, 1e-3f) << c.what;
        }

        // Two drags, each consumed by a step: the grabbed point follows the pointer.
        navigation->panDrag(0.3f, 0.2f);
        frames(1);
        navigation->panDrag(0.5f, -0.1f);
        frames(1);
        const Point3<float> now = world->worldToScreen(grabbed);
        EXPECT_NEAR(now.x, 0.5f, 2e-3f) << c.what;
        EXPECT_NEAR(now.y, -0.1f, 2e-3f) << c.what;
    }

    // Without speed, or once the alternate mode drops the anchor, a drag moves nothing.
    SetUp();
    navigation->setPanAnchor(Point3<float>{0.0f, 1.6f, 0.0f});
    navigation->speed = 0.0f;
    navigation->panDrag(0.5f, 0.5f);
    navigation->speed = 6.0f;
    navigation->setAlternateMode(true);
    navigation->setAlternateMode(false);
    navigation->panDrag(0.5f, 0.5f);
    frames(1);
    expectNear(camera.eye, Point3<float>{0.0f, 1.6f, 10.0f}, 1e-6f, "no pan");
}

TEST_F(NavigationViews, TheTargetDistanceComesFromThePickAndKeepsTheFieldOfView)
{
    const double fov = camera.getFieldOfView();
    world->hasPick = true;
    world->pickHit = Point3<float>{0.0f, 1.6f, 6.0f};
    ASSERT_TRUE(navigation->setTargetDistanceByPick(0.0f, 0.0f));
    EXPECT_NEAR((camera.target - camera.eye).length(), 4.0f, 1e-5f);
    EXPECT_NEAR(camera.getFieldOfView(), fov, 1e-6);
    EXPECT_EQ(world->reports.back(), L"New camera target distance is 4");

    world->hasPick = false;
    EXPECT_FALSE(navigation->setTargetDistanceByPick(0.0f, 0.0f));
    EXPECT_EQ(world->reports.back(), L"Found no object under cursor");
    EXPECT_NEAR((camera.target - camera.eye).length(), 4.0f, 1e-5f);
}

TEST_F(NavigationViews, TheViewGoesToTheSessionClipboardAsAViewpointNode)
{
    camera.setEyeTargetUp({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, -7.0f}, {0.0f, 1.0f, 0.0f}, camera.fitMode, 0.785398);
    ASSERT_TRUE(navigation->copyViewpointToClipboard());
    EXPECT_EQ(world->clipboard,
              "Viewpoint \r\n{\r\n    position     1.000 2.000 3.000\r\n    orientation  0.000 0.000 1.000 0.000\r\n"
              "    fieldOfView  0.785\r\n}\r\n");
    EXPECT_EQ(world->reports.back(), L"Copied a Viewpoint node to the clip board.");

    world->refuseClipboard = true;
    EXPECT_FALSE(navigation->copyViewpointToClipboard());
    EXPECT_EQ(world->reports.back(), L"Could not copy a Viewpoint node to the clip board.");

    // The coordinate display reports every step while it is on.
    EXPECT_EQ(navigation->showCoordinates().rfind("x:1 y:2 z:3  (0 0 1 a=0)  fov=0.785398 ", 0), 0u);
    world->reports.clear();
    navigation->coordinateDisplay = true;
    frames(2);
    EXPECT_EQ(world->reports.size(), 2u);
}

TEST_F(NavigationViews, StraighteningRunsThirtyEightStepsAtFiftyPerSecondWhateverTheFrameRate)
{
    // A view pitched down and rolled; levelled it looks along -z with up +y. Frame times are exact binary
    // fractions so that the step count is exact.
    for (const double frameTime : {1.0 / 64.0, 0.25}) {
        SetUp();
        camera.setEyeTargetUp({0.0f, 5.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.3f, 1.0f, 0.0f}, camera.fitMode, 0.8);
        const float distance = (camera.target - camera.eye).length();
        navigation->straighten();
        ASSERT_TRUE(navigation->animations[2].active);
        int framesRun = 0;
        while (navigation->animations[2].active && framesRun < 100) {
            frames(1, frameTime);
            ++framesRun;
        }
        // The 38th step falls due at 0.76 s: in the 49th frame of 1/64 s, or the 4th of 0.25 s.
        EXPECT_EQ(framesRun, frameTime < 0.1 ? 49 : 4) << frameTime;
        const Point3<float> view = (camera.target - camera.eye).normalized();
        expectNear(view, Point3<float>{0.0f, 0.0f, -1.0f}, 1e-4f, "level view");
        // Up keeps its lean along the view; across the view it is level.
        const Point3<float> across = camera.up - view * camera.up.dot(view);
        expectNear(across.normalized(), Point3<float>{0.0f, 1.0f, 0.0f}, 1e-4f, "level up");
        EXPECT_NEAR((camera.target - camera.eye).length(), distance, 1e-4f);
        expectNear(camera.eye, Point3<float>{0.0f, 5.0f, 10.0f}, 1e-6f, "eye kept");
    }

    // Keeping the pitch (GAME) only takes the roll out.
    SetUp();
    camera.setEyeTargetUp({0.0f, 5.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.3f, 1.0f, 0.0f}, camera.fitMode, 0.8);
    const Point3<float> before = (camera.target - camera.eye).normalized();
    navigation->straightenKeepPitch();
    frames(40);
    expectNear((camera.target - camera.eye).normalized(), before, 1e-4f, "pitch kept");
    EXPECT_NEAR(rollOf(camera), 0.0f, 1e-4f);
}

TEST_F(NavigationViews, EnteringWalkLevelsTheViewOnlyAboveGround)
{
    for (const bool ground : {true, false}) {
        SetUp();
        world->hasGround = ground;
        camera.setEyeTargetUp({0.0f, 1.6f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, camera.fitMode, 0.8);
        navigation->setMode(CNavigation::kModeWalk, false);
        frames(1);
        EXPECT_EQ(navigation->animations[2].active, ground) << ground;
        EXPECT_FALSE(navigation->levelPending);
    }
}

TEST_F(NavigationViews, TheTurnAboutTheCentreTakesTheRollOutGradually)
{
    camera.up = Point3<float>{std::sin(0.4f), std::cos(0.4f), 0.0f};
    const Point3<float> center{0.0f, 1.6f, 0.0f};
    float last = rollOf(camera);
    ASSERT_NEAR(last, 0.4f, 1e-4f);
    for (int i = 0; i < 6; ++i) {
        navigation->turnAboutCenter(center, 0.04, 0.02, 0.0);
        const float roll = rollOf(camera);
        // Never more than half the turn of 0.02 per step.
        EXPECT_LE(std::fabs(roll - last), 0.01f + 1e-5f) << i;
        EXPECT_GT(std::fabs(last), std::fabs(roll)) << i;
        last = roll;
    }
    EXPECT_NEAR((camera.eye - center).length(), 10.0f, 1e-3f);
    for (int i = 0; i < 200; ++i)
        navigation->turnAboutCenter(center, 0.04, 0.02, 0.0);
    EXPECT_NEAR(rollOf(camera), 0.0f, 1e-4f);
}

TEST_F(NavigationViews, AlignmentAfterAHorizontalOrbitLevelsTheUpVector)
{
    navigation->rotationCenter = Point3<float>{0.0f, 1.6f, 0.0f};
    camera.up = Point3<float>{0.2f, 1.0f, 0.0f};
    const float tilt = rollOf(camera);

    // Time is in seconds: 0.04 s of real time aligns as much as a fixed 0.04 s step.
    navigation->alignOrbit(false, 1.0, 0.0, 0.0);
    const float fixedStep = tilt - rollOf(camera);
    EXPECT_GT(std::fabs(fixedStep), 1e-4f);
    camera.up = Point3<float>{0.2f, 1.0f, 0.0f};
    navigation->alignOrbit(true, 1.0, 0.0, 500.0);
    camera.up = Point3<float>{0.2f, 1.0f, 0.0f};
    navigation->alignOrbit(true, 1.0, 0.0, 500.04);
    EXPECT_NEAR(tilt - rollOf(camera), fixedStep, 1e-4f);

    // A vertical drag about a picked centre leaves the view alone.
    camera.up = Point3<float>{0.2f, 1.0f, 0.0f};
    navigation->centerExplicit = false;
    navigation->alignOrbit(false, 0.0, 1.0, 0.0);
    EXPECT_FLOAT_EQ(camera.up.x, 0.2f);
}

TEST_F(NavigationViews, ATwistTurnsTheViewAboutThePointersRay)
{
    // Through the middle of the view the ray runs along the view axis: a quarter twist rolls the camera.
    navigation->queueTwist(0.0f, 0.0f, kPi / 2.0f);
    frames(1);
    expectNear(camera.eye, Point3<float>{0.0f, 1.6f, 10.0f}, 1e-4f, "eye on the axis");
    EXPECT_NEAR(std::fabs(camera.up.normalized().x), 1.0f, 1e-4f);
    EXPECT_TRUE(navigation->twists.empty());

    // A flood of gestures between two steps keeps only the newest.
    for (int i = 0; i < 1000; ++i)
        navigation->queueTwist(0.0f, 0.0f, 0.001f * static_cast<float>(i + 1));
    EXPECT_EQ(navigation->twists.size(), CNavigation::kMaxTwists);
    EXPECT_FLOAT_EQ(navigation->twists.back().angle, 1.0f);
}

TEST_F(NavigationViews, AOneShotMoveStandsInForTheChannelsOfOneStep)
{
    navigation->setMoveInput(0.0f, 0.0f, 100.0f, 0);
    navigation->moveOnce(1.0f, 0.5f, 2.0f);
    frames(1);
    expectNear(camera.eye, Point3<float>{1.0f, 2.1f, 8.0f}, 1e-4f, "one-shot");
    EXPECT_FALSE(navigation->externalMove);
    // The next step moves by the channels again.
    frames(1);
    EXPECT_LT(camera.eye.z, 8.0f - 1.0f);
}

}  // namespace

namespace {

TEST_F(NavigationViews, BeamToInAViewpointFrameLandsOnTheHitAndLooksAtIt)
{
    // The frame sits 100 units along z; the camera's up leans along the view.
    world->frame.initTranslation({0.0f, 0.0f, 100.0f});
    camera.up = Point3<float>{0.0f, 1.0f, 0.3f};
    world->hasPick = true;
    world->pickHit = Point3<float>{0.0f, 0.0f, 100.0f};
    ASSERT_TRUE(navigation->pickUnderCursor(0.0f, 0.0f));
    world->time += 10.0;
    navigation->runCameraAnimations();
    // From (0, 1.6, 10) nine tenths of the way to the hit at the frame's origin.
    const Point3<float> hit{0.0f, 0.0f, 0.0f};
    expectNear(camera.eye, Point3<float>{0.0f, 0.16f, 1.0f}, 1e-4f, "landed");
    expectNear((camera.target - camera.eye).normalized(), (hit - camera.eye).normalized(), 1e-4f, "looks at it");
}

}  // namespace

namespace {

TEST_F(NavigationViews, TheCollisionCursorIsClearedOnceTheNavigationRests)
{
    host.flags = 0x1u | 0x2000000u;
    navigation->inputChanged = true;
    navigation->runCameraAnimations();
    EXPECT_TRUE(navigation->navigatingNow);
    EXPECT_EQ(host.flags, 0x1u | 0x2000000u);

    navigation->inputChanged = false;
    navigation->runCameraAnimations();
    EXPECT_FALSE(navigation->navigatingNow);
    EXPECT_EQ(host.flags, 0x2000000u);
}

}  // namespace

// Levelling keeps the eye and the distance and turns the view to the horizontal with up +y across it, at once
// without a clock and along the orbit path with one; looking straight down there is no level direction and nothing moves.
TEST_F(NavigationViews, StraighteningLevelsFromAnyPoseButStraightDown)
{
    struct Case {
        const char* what;
        Point3<float> eye;
        Point3<float> target;
        Point3<float> up;
        Point3<float> level;  // the levelled view direction; zero: nothing changes
    };
    const Case cases[] = {
        {"down and rolled", {2.0f, 3.0f, 4.0f}, {5.0f, -1.0f, 0.0f}, {0.2f, 1.0f, 0.1f}, {0.6f, 0.0f, -0.8f}},
        {"up and leaning", {0.0f, 0.0f, 0.0f}, {-4.0f, 6.0f, 3.0f}, {-0.5f, 0.2f, 0.9f}, {-0.8f, 0.0f, 0.6f}},
        {"straight down", {0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {}},
    };
    for (const bool clock : {false, true}) {
        for (const Case& c : cases) {
            SetUp();
            if (!clock)
                navigation->world = nullptr;
            camera.eye = c.eye;
            camera.target = c.target;
            camera.up = c.up;
            const float distance = (c.target - c.eye).length();
            navigation->straighten();
            if (clock)
                frames(40);
            const bool levels = c.level.length() > 0.0f;
            EXPECT_EQ(navigation->animations[2].active, false) << c.what;
            expectNear(camera.eye, c.eye, 1e-4f, c.what);
            EXPECT_NEAR((camera.target - camera.eye).length(), distance, 1e-3f) << c.what;
            const Point3<float> view = (camera.target - camera.eye).normalized();
            expectNear(view, levels ? c.level : (c.target - c.eye).normalized(), 1e-4f, c.what);
            // The orbit path turns up with the view, so a lean along the old view stays along the new one.
            const Point3<float> across = camera.up - view * camera.up.dot(view);
            expectNear(across.normalized(), levels ? Point3<float>{0.0f, 1.0f, 0.0f} : c.up, 1e-4f, c.what);
        }
    }
}
