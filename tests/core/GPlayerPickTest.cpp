/*
 * Checks how the browser turns a point, a ray, a move or a rectangle into picked geometry, and how
 * picks drive sensors, tooltips and status text. Some tests hand a sensor straight to
 * handlePickedNode; the others put a small world on an off-screen device through
 * SensedGeometry::show, draw a frame and query the picker. The picker keeps its last hit, result,
 * texts and hovering sensors between calls, so the order of picks within a test matters. A hover
 * ends with a miss, with clearPick or with a new world.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerOptions.h"
#include "core/GWorldServices.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/picking/GvCollisionInfo.h"
#include "nodes/picking/GvRayHitInfo.h"
#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "nodes/shape/GvShape.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "nodes/texturing/GvTextureTransform.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"

namespace {

// A pointing-device sensor of no particular kind: every kind's common outputs.
class ProbeSensor : public GvGeometrySensor {
public:
    ProbeSensor() = default;
};

// Needs no world and no ray: an empty GRayHit is enough, because both texts come from the sensor's
// description and the kind of pick.
TEST(GPlayerPickText, TooltipsAndStatusTextOfPointingSensors)
{
    struct Case {
        const char* name;
        size_t descriptionLength;
        // First argument of handlePickedNode: 1 is a hover, 2 (used further down) a click, and 9
        // yields the word Flick.
        int32_t kind;
        const wchar_t* status;  // null: the description and two blanks
        size_t tooltipLength;   // of the description's characters shown
        bool ellipsis;
    };
    // The tooltip limit lies between the first two rows: 59 characters are shown whole, while 60
    // become 57 plus three dots, which is 60 again. The status text has no such limit, so the row
    // of 200 expects all 200 characters and the two blanks.
    const Case cases[] = {
        {"59 show whole", 59, 1, nullptr, 59, false},
        {"60 are cut to 57 and dots", 60, 1, nullptr, 57, true},
        {"longer ones too", 200, 1, nullptr, 57, true},
        {"no description: Touch", 0, 1, L"Touch", 0, false},
        {"no description under a flick: Flick", 0, 9, L"Flick", 0, false},
    };
    GPlayerHandle player = GPlayer::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sensor for each row keeps one row's hover state and description out of the next;
        // the handle holds it until the pass ends.
        GvNodeHandle held(new ProbeSensor);
        auto& sensor = static_cast<ProbeSensor&>(*held);
        const std::wstring description(c.descriptionLength, L'd');
        sensor.description.setValue(description.c_str());
        GRayHit hit;
        GString status;
        GString tooltip;
        EXPECT_EQ(player->picker().handlePickedNode(c.kind, hit, &sensor, status, tooltip), 3u);
        if (c.status != nullptr)
            EXPECT_STREQ(status.text(), c.status);
        else
            EXPECT_STREQ(status.text(), (description + L"  ").c_str());
        const std::wstring shown = std::wstring(c.tooltipLength, L'd') + (c.ellipsis ? L"..." : L"");
        EXPECT_STREQ(tooltip.isEmpty() ? L"" : tooltip.text(), shown.c_str());
        // The word goes in once however many sensors add it.
        if (c.status != nullptr) {
            // status still holds the word from the first call, so plain appending would show up
            // here as TouchTouch.
            player->picker().handlePickedNode(c.kind, hit, &sensor, status, tooltip);
            EXPECT_STREQ(status.text(), c.status);
        }
        // Ends the hover while held still keeps the sensor, so the next row starts with nothing
        // under the pointer.
        player->picker().clearPick();
    }
    player->shutdown();
}

// Hovers a plain ProbeSensor with the whole mask cleared, then checks that clearPick takes back
// both sides of the hover: the sensor's isOver and the player's list of hovering sensors.
TEST(GPlayerPickText, SensorEnableMaskSilencesItsKinds)
{
    GPlayerHandle player = GPlayer::create();
    GvNodeHandle held(new ProbeSensor);
    GRayHit hit;
    GString status;
    GString tooltip;
    // The probe is of no masked kind: a cleared mask leaves it working.
    player->options().sensorEnable = 0;
    EXPECT_EQ(player->picker().handlePickedNode(1, hit, held.get(), status, tooltip), 3u);
    EXPECT_TRUE(static_cast<ProbeSensor&>(*held).isOver.getValue());
    player->picker().clearPick();
    EXPECT_FALSE(static_cast<ProbeSensor&>(*held).isOver.getValue());
    EXPECT_EQ(player->overTouchSensors.getCount(), 0);
    player->shutdown();
}

// The hit outputs of a TouchSensor are in the space of the group that holds it, even when the geometry
// lies deeper under a transform of its own.
TEST(GPlayerPickText, TouchSensorHitOutputsAreInTheSensorsSpace)
{
    // The tree is a group moved by 5 in x that holds the sensor and, beside it, a group scaled by
    // 2 with the Box. The outer handle keeps the tree, and the raw pointers are used while it is
    // in scope.
    auto* sensor = new GvTouchSensor;
    auto* shape = new GvShape;
    shape->geometry.setValue(new GvBox);
    auto* scaled = new GvTransform;
    scaled->scale.setValue(2.0f, 2.0f, 2.0f);
    scaled->children.append(shape);
    GvNodeHandle outer(new GvTransform);
    auto& moved = static_cast<GvTransform&>(*outer);
    moved.translation.setValue(5.0f, 0.0f, 0.0f);
    moved.children.append(sensor);
    moved.children.append(scaled);

    // Runs the ray traversal by hand, without a device or a view; the stacks and element
    // registration are set up before the tree is traversed.
    GRaySelectTraversal picker;
    picker.initStacks();
    picker.registerWWWElements();
    picker.detailedHits = true;
    picker.setRay({5.6f, 0.2f, 10.0f}, {5.6f, 0.2f, -10.0f});
    outer->traverse(picker);
    const GRayHit* hit = picker.nearestHit();
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->sensors, std::vector<GvNode*>{sensor});
    // A disabled sensor is not named by hits below its group.
    sensor->enabled.setValue(false);
    // A second traversal object leaves the hit found by the first one untouched; that hit is
    // handed to handlePickedNode further down.
    GRaySelectTraversal past;
    past.initStacks();
    past.registerWWWElements();
    past.setRay({5.6f, 0.2f, 10.0f}, {5.6f, 0.2f, -10.0f});
    outer->traverse(past);
    ASSERT_NE(past.nearestHit(), nullptr);
    EXPECT_TRUE(past.nearestHit()->sensors.empty());
    // Enabled again because the same sensor has to react to the hover and the click below.
    sensor->enabled.setValue(true);

    GPlayerHandle player = GPlayer::create();
    GString status;
    GString tooltip;
    EXPECT_EQ(player->picker().handlePickedNode(1, *hit, sensor, status, tooltip), 3u);
    EXPECT_STREQ(status.text(), L"Touch");
    // The ray meets the world at (5.6, 0.2, 2): the Box reaches 1 from its centre and the scale
    // doubles that. Taking off the group's move of 5 gives (0.6, 0.2, 2). In the Box's own space
    // the point would be (0.3, 0.1, 1), so a result in the wrong space fails here.
    const Point3<float> point = sensor->hitPoint.getValue();
    EXPECT_NEAR(point.x, 0.6f, 1e-4f);
    EXPECT_NEAR(point.y, 0.2f, 1e-4f);
    EXPECT_NEAR(point.z, 2.0f, 1e-4f);
    EXPECT_NEAR(sensor->hitNormal.getValue().z, 1.0f, 1e-5f);
    // A click ends the touch at once.
    EXPECT_EQ(player->picker().handlePickedNode(2, *hit, sensor, status, tooltip), 3u);
    EXPECT_FALSE(sensor->isActive.getValue());
    EXPECT_EQ(player->activeTouchSensors.getCount(), 0);
    EXPECT_GE(sensor->touchTime.getValue(), 0.0);
    player->picker().clearPick();
    player->shutdown();
}

constexpr int32_t kPickWidth = 64;
constexpr int32_t kPickHeight = 48;

// A browser on an off-screen OpenGL device whose world is a sensor beside the Shape of a geometry, looked at
// down -z from z = 10 above (x, y).
struct SensedGeometry : testsupport::WorldPlayer {
    // The view is set after replaceWorld, so it is the one in force when the frame is drawn and
    // the picks follow. The ASSERT macros leave this function but not its caller, so a test that
    // calls show directly has to check for failure before it relies on the world.
    void show(GvNode* sensor, GvNode* geometry, float x, float y)
    {
        ASSERT_TRUE(attachDevice(kPickWidth, kPickHeight));
        auto* shape = new GvShape;
        shape->geometry.setValue(geometry);
        auto* group = new GvGroup;
        group->children.append(sensor);
        group->children.append(shape);
        auto* world = new GvScene;
        world->addChild(group);
        ASSERT_EQ(player->replaceWorld(world, nullptr, true, false), 0);
        player->getNavigationCamera().setEyeTargetUp({x, y, 10.0f}, {x, y, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                     GCamera::kFitModeFit, 0.8);
        ASSERT_TRUE(frames());
    }
};

// A unit Box with a probe sensor beside it, looked at from z = 10.
struct GPlayerPick : SensedGeometry {
    void SetUp() override
    {
        // The raw pointers stay for the tests to read; show hands both nodes to the world, which
        // holds them from then on.
        sensor = new ProbeSensor;
        sensor->description.setValue(L"Press here");
        box = new GvBox;
        player->picker().setPlayerControl(&control);
        show(sensor, box, 0.0f, 0.0f);
    }
    void TearDown() override
    {
        // control belongs to this fixture and is destroyed before the inherited members, so the
        // picker lets go of it before the base class tears the browser down.
        player->picker().setPlayerControl(nullptr);
        WorldPlayer::TearDown();
    }

    GPlayerControl control;
    ProbeSensor* sensor = nullptr;
    GvBox* box = nullptr;
};

// The outermost pixels map to the outermost normalised values, so the divisor is the size less
// one: column 63 of 64 gives 2 * 63 / 63 - 1 = 1. Window y grows downwards and normalised y
// upwards, hence row 47 gives -1. Depth passes through unchanged.
TEST_F(GPlayerPick, WindowCornersAreTheNormalisedCorners)
{
    Point3<float> n;
    player->windowToNormalized({0.0f, kPickHeight - 1.0f, 0.5f}, n);
    EXPECT_FLOAT_EQ(n.x, -1.0f);
    EXPECT_FLOAT_EQ(n.y, -1.0f);
    EXPECT_FLOAT_EQ(n.z, 0.5f);
    player->windowToNormalized({kPickWidth - 1.0f, 0.0f, 0.0f}, n);
    EXPECT_FLOAT_EQ(n.x, 1.0f);
    EXPECT_FLOAT_EQ(n.y, 1.0f);
    Point3<float> back;
    player->normalizedToWindow({1.0f, 1.0f, 0.0f}, back);
    EXPECT_FLOAT_EQ(back.x, kPickWidth - 1.0f);
    EXPECT_FLOAT_EQ(back.y, 0.0f);

    // A viewport one pixel wide and high has its pixel in the middle, not a division by zero.
    player->picker().setAbsoluteViewport(5, 5, 1, 1);
    player->windowToNormalized({5.0f, 5.0f, 0.0f}, n);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.y, 0.0f);
}

TEST_F(GPlayerPick, APickOverTheSensorsGeometryHoversAndAMissDropsIt)
{
    const uint32_t result = player->pickAtPoint(0.0f, 0.0f, 1);
    EXPECT_EQ(result & 0x3u, 0x3u);
    // Or-ing kPickHit in makes the comparison hold whether or not the returned value carries that
    // bit itself.
    EXPECT_EQ(player->picker().pickResult(), result | GPicker::kPickHit);
    ASSERT_NE(player->picker().lastHit(), nullptr);
    // The default Box is 2 wide and centred on the origin, so its front face lies at z = 1.
    EXPECT_NEAR(player->picker().lastHit()->point.z, 1.0f, 1e-4f);
    EXPECT_TRUE(sensor->isOver.getValue());
    EXPECT_EQ(player->overTouchSensors.getCount(), 1);
    EXPECT_STREQ(player->picker().tooltipText().text(), L"Press here");
    EXPECT_STREQ(player->picker().statusText().text(), L"Press here  ");
    EXPECT_NE(control.flags & GPlayerControl::kOverSensor, 0u);

    // Near the view's corner the ray passes beside the Box; the miss has to undo everything the
    // hover set, from the sensor's output to the control's flags.
    EXPECT_EQ(player->pickAtPoint(0.95f, 0.95f, 1), 0u);
    EXPECT_EQ(player->picker().pickResult(), 0u);
    EXPECT_EQ(player->picker().lastHit(), nullptr);
    EXPECT_FALSE(sensor->isOver.getValue());
    EXPECT_EQ(player->overTouchSensors.getCount(), 0);
    EXPECT_TRUE(player->picker().tooltipText().isEmpty());
    EXPECT_EQ(control.flags & (GPlayerControl::kOverSensor | GPlayerControl::kOverActive), 0u);

    // A new world forgets the last pick, which named the old world's nodes.
    ASSERT_NE(player->pickAtPoint(0.0f, 0.0f, 1), 0u);
    ASSERT_NE(player->picker().lastHit(), nullptr);
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, false), 0);
    EXPECT_EQ(player->picker().lastHit(), nullptr);
    EXPECT_EQ(player->overTouchSensors.getCount(), 0);
}

// Three moves over the Box give the same text and so one report. The three misses that follow give
// one more, with an empty text, which tells the receiver to clear what it shows.
TEST_F(GPlayerPick, TheStatusTextIsReportedOncePerChange)
{
    player->setReporter(&reporter);
    for (int32_t move = 0; move < 3; ++move)
        player->pickAtPoint(0.01f * static_cast<float>(move), 0.0f, 1);
    EXPECT_EQ(reporter.statuses(), std::vector<std::wstring>{L"Press here  "});
    for (int32_t move = 0; move < 3; ++move)
        player->pickAtPoint(0.95f, 0.95f - 0.01f * static_cast<float>(move), 1);
    EXPECT_EQ(reporter.statuses(), (std::vector<std::wstring>{L"Press here  ", L""}));
    player->setReporter(nullptr);
}

// The built-in scene drawn over the world takes the pointer: its TouchSensor hovers and fires.
TEST_F(SensedGeometry, ATouchSensorOfTheBuiltinSceneTakesThePointer)
{
    auto* missed = new GvBox;
    // The camera stands at x = 5 while the world's Box ends at x = 1, so the centre ray misses it
    // and whatever is hit later belongs to the built-in scene.
    show(new ProbeSensor, missed, 5.0f, 0.0f);
    const GvNodeHandle made(new GvScene);
    auto& builtin = static_cast<GvScene&>(*made);
    auto* sensor = new GvTouchSensor;
    auto* shape = new GvShape;
    shape->geometry.setValue(new GvBox);
    auto* group = new GvTransform;
    group->translation.setValue(5.0f, 0.0f, 0.0f);
    group->children.append(sensor);
    group->children.append(shape);
    builtin.addChild(group);
    // The built-in scene is not registered yet, so the same point finds nothing; this is the
    // baseline for the picks below.
    EXPECT_EQ(player->pickAtPoint(0.0f, 0.0f, 1), 0u);

    player->worldServices().setBuiltinScene(&builtin);
    player->worldServices().setStartSceneShown(true);
    EXPECT_NE(player->pickAtPoint(0.0f, 0.0f, 1) & 0x3u, 0u);
    EXPECT_TRUE(sensor->isOver.getValue());
    EXPECT_NE(player->pickAtPoint(0.0f, 0.0f, 2) & GPicker::kPickSensor, 0u);

    // Hidden, it takes nothing.
    player->worldServices().setStartSceneShown(false);
    player->pickAtPoint(0.0f, 0.0f, 1);
    EXPECT_FALSE(sensor->isOver.getValue());
    // made releases the scene when the test body ends, before the fixture's teardown, so the
    // browser must drop its pointer first.
    player->worldServices().setBuiltinScene(nullptr);
}

TEST_F(GPlayerPick, RayHitQueriesAnswerNodesNearestFirst)
{
    // The answer is a node in a handle; a miss gives an empty handle, as the pick at (0.95, 0.95)
    // shows.
    GvNodeHandle info = player->computeRayHitAtPoint(0.0f, 0.0f);
    ASSERT_TRUE(info);
    const auto& hit = static_cast<GvRayHitInfo&>(*info);
    EXPECT_NEAR(hit.hitPoint.getValue().z, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.hitNormal.getValue().z, 1.0f, 1e-4f);
    EXPECT_FALSE(player->computeRayHitAtPoint(0.95f, 0.95f));

    GvMFNode all;
    // Off the face's diagonal, where its two triangles would both report the point.
    ASSERT_TRUE(player->picker().computeAllRayHits({0.3f, 0.1f, 10}, {0.3f, 0.1f, -10}, nullptr, all));
    // A solid box from outside: only its front face faces the ray.
    ASSERT_EQ(all.getCount(), 1);
    EXPECT_NEAR(static_cast<GvRayHitInfo*>(all.get1Value(0))->hitPoint.getValue().z, 1.0f, 1e-4f);
    // Without "solid" the back face counts too, after the front one.
    box->solid.setValue(false);
    GvMFNode both;
    ASSERT_TRUE(player->picker().computeAllRayHits({0.3f, 0.1f, 10}, {0.3f, 0.1f, -10}, nullptr, both));
    ASSERT_EQ(both.getCount(), 2);
    EXPECT_NEAR(static_cast<GvRayHitInfo*>(both.get1Value(0))->hitPoint.getValue().z, 1.0f, 1e-4f);
    EXPECT_NEAR(static_cast<GvRayHitInfo*>(both.get1Value(1))->hitPoint.getValue().z, -1.0f, 1e-4f);
    // A ray past the Box returns false and leaves the list empty.
    GvMFNode none;
    EXPECT_FALSE(player->picker().computeAllRayHits({5, 5, 10}, {5, 5, -10}, nullptr, none));
    EXPECT_EQ(none.getCount(), 0);
}

// A move towards the Box's front face at z = 1 stops the kept distance before it.
TEST_F(GPlayerPick, CollisionQueriesStopTheKeptDistanceBeforeGeometry)
{
    struct Case {
        float motion;
        bool colliding;
        float free;
    };
    // The eye starts at z = 5, 4 before the face, and keeps 0.25, so at most 3.75 is free. A
    // motion of 3 ends 1 before the face and stays whole; motions of 4 and 10 are both cut to
    // 3.75.
    const Case cases[] = {{-3.0f, false, 3.0f}, {-4.0f, true, 3.75f}, {-10.0f, true, 3.75f}};
    for (const Case& c : cases) {
        GvNodeHandle info =
            player->picker().computeCollisionInfo({0.3f, 0.1f, 5.0f}, {0.0f, 0.0f, c.motion}, 0.25f, nullptr);
        ASSERT_TRUE(info) << c.motion;
        const auto& answer = static_cast<GvCollisionInfo&>(*info);
        EXPECT_EQ(answer.isColliding.getValue(), c.colliding) << c.motion;
        EXPECT_NEAR(answer.freeDistance.getValue(), c.free, 1e-4f) << c.motion;
        if (c.colliding) {
            EXPECT_NEAR(answer.collisionNormal.getValue().z, 1.0f, 1e-4f);
        }
    }
    // A zero motion has no direction to test and gives an empty handle, unlike a free move, which
    // gives a node with isColliding false.
    EXPECT_FALSE(player->picker().computeCollisionInfo({0, 0, 5}, {0, 0, 0}, 0.25f, nullptr));
}

// Corners are in normalised coordinates. A hit adds one entry for the Box, not one for each of its
// triangles, and its path ends at the geometry node.
TEST_F(GPlayerPick, AreaPicksSelectTheShellsInsideOrAcrossTheRectangle)
{
    struct Case {
        const char* name;
        Point3<float> c1;
        Point3<float> c2;
        bool hit;
    };
    // The second rectangle lies inside the front face and holds none of the Box's corners, so
    // testing vertices alone would miss it. The last one has no area.
    const Case cases[] = {
        {"the whole view holds the box", {-1, -1, 0}, {1, 1, 0}, true},
        {"a small rectangle across the box", {-0.05f, -0.05f, 0}, {0.05f, 0.05f, 0}, true},
        {"a corner beside the box", {0.8f, 0.8f, 0}, {0.9f, 0.9f, 0}, false},
        {"equal corners select nothing", {0, 0, 0}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GvMFNode selected;
        EXPECT_EQ(player->picker().pickArea(c.c1, c.c2, selected), c.hit);
        ASSERT_EQ(selected.getCount(), c.hit ? 1 : 0);
        if (c.hit) {
            const auto* info = static_cast<GvRayHitInfo*>(selected.get1Value(0));
            ASSERT_GT(info->hitPath.getCount(), 0);
            EXPECT_EQ(info->hitPath.get1Value(info->hitPath.getCount() - 1), box);
        }
    }
}

// A square of two triangles in the z = 0 plane, textured corner to corner, that counts the reads of its
// texture coordinates.
class CountingShell : public GShell {
public:
    CountingShell()
    {
        const Point3<float> corners[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        // Each face is its corner count followed by that many indices, so two triangles take 8
        // numbers.
        const int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
        // Coordinates run from 0 to 1 across the square, so a point (x, y) has ((x + 1) / 2, (y +
        // 1) / 2).
        const Point3<float> coordinates[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        setVertices(4, corners);
        setFaces(8, faces);
        primitiveKind = kPrimitiveTriangleList;
        setTexCoords2(0, 4, coordinates);
    }
    // Counts and then defers to GShell, so the shell behaves as usual; being virtual, it also sees
    // reads made through a GShell pointer.
    PointArray& getTexCoords(int32_t set, bool create) override
    {
        ++reads;
        return GShell::getTexCoords(set, create);
    }

    int32_t reads = 0;
};

struct GPlayerHoverPick : SensedGeometry {};

// A hover asks the TouchSensor whether it needs hit details: without a route from its hit outputs no
// texture coordinate is computed and hitTexCoord stays; with one the hover sends it. The normal, which
// navigation reads, is there either way.
TEST_F(GPlayerHoverPick, TextureCoordinatesOnlyForSensorsThatNeedHitDetails)
{
    auto* shell = new CountingShell;
    auto* geometry = new GvGeometryNode;
    geometry->setShell(shell);
    auto* sensor = new GvTouchSensor;
    show(sensor, geometry, 0.1f, 0.2f);
    // A fatal failure inside show returns only from show, so the test stops here itself.
    if (HasFatalFailure())
        return;

    // Building the shell and drawing the first frame may have read the coordinates already; from
    // here on the count belongs to the pick.
    shell->reads = 0;
    ASSERT_NE(player->pickAtPoint(0.0f, 0.0f, 1) & GPicker::kPickHit, 0u);
    EXPECT_EQ(shell->reads, 0);
    EXPECT_TRUE(sensor->isOver.getValue());
    EXPECT_FALSE(sensor->hitTexCoord.getValue().differs(Point2d<float>{0.0f, 0.0f}));
    ASSERT_NE(player->picker().lastHit(), nullptr);
    EXPECT_NEAR(player->picker().lastHit()->normal.z, 1.0f, 1e-5f);

    GvNodeHandle target(new GvTextureTransform);
    // The route from hitTexCoord is what makes the sensor need hit details; both ends carry a 2D
    // vector.
    ASSERT_TRUE(addRoute(sensor, sensor->getFieldTable()->findEventOut(L"hitTexCoord", false), target.get(),
                         target->getFieldTable()->findEventIn(L"set_translation", false), false));
    // The pointer has not moved, so the route is the one difference from the first pick, and the
    // hover still has to send the coordinate.
    ASSERT_NE(player->pickAtPoint(0.0f, 0.0f, 1) & GPicker::kPickHit, 0u);
    EXPECT_GT(shell->reads, 0);
    // The centre ray meets the square at (0.1, 0.2), which gives (1.1 / 2, 1.2 / 2) = (0.55, 0.6).
    EXPECT_NEAR(sensor->hitTexCoord.getValue().x, 0.55f, 1e-3f);
    EXPECT_NEAR(sensor->hitTexCoord.getValue().y, 0.6f, 1e-3f);
}

}  // namespace
