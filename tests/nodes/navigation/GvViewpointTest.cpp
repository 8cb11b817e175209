#include <gtest/gtest.h>

#include <cmath>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "nodes/navigation/GvViewVolume.h"
#include "nodes/navigation/GvViewpoint.h"
#include "nodes/navigation/GvViewpointGroup.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GCamera.h"
#include "traversal/GGvSceneInfoTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvScene.h"

namespace {

void expectNear(const Point3<float>& actual, float x, float y, float z)
{
    EXPECT_NEAR(actual.x, x, 1e-5f);
    EXPECT_NEAR(actual.y, y, 1e-5f);
    EXPECT_NEAR(actual.z, z, 1e-5f);
}

// A camera d away from its target, with a square window.
GCamera cameraAtDistance(float d)
{
    GCamera camera;
    camera.setEyeTargetUp({0.0f, 0.0f, d}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, 0.785398);
    return camera;
}

}  // namespace

TEST(GvViewpointTest, TheDefaultViewpointWithAnEmptyBoxLooksDownMinusZWithFarSixAndDerivedNear)
{
    GvViewpoint viewpoint;
    GCamera camera = cameraAtDistance(2.0f);
    const BBox empty;
    EXPECT_EQ(viewpoint.initCamera(camera, empty, 0.0f, 0.0f, nullptr), 1);
    expectNear(camera.eye, 0.0f, 0.0f, 10.0f);
    expectNear(camera.target, 0.0f, 0.0f, 8.0f);  // the eye-target distance is kept
    expectNear(camera.up, 0.0f, 1.0f, 0.0f);
    EXPECT_DOUBLE_EQ(camera.farDistance, 6.0);
    EXPECT_NEAR(camera.nearDistance, camera.nearFarRatio * 6.0, 1e-9);
    EXPECT_TRUE(camera.autoDepthRange);
    EXPECT_TRUE(camera.perspective);
    EXPECT_FALSE(camera.rotationCenterSet);

    // A far distance given by the browser switches the automatic near and far off.
    EXPECT_EQ(viewpoint.initCamera(camera, empty, 0.5f, 100.0f, nullptr), 1);
    EXPECT_DOUBLE_EQ(camera.farDistance, 100.0);
    EXPECT_DOUBLE_EQ(camera.nearDistance, 0.5);
    EXPECT_FALSE(camera.autoDepthRange);
}

TEST(GvViewpointTest, TheSceneBoxGivesFarTheCentreAndTheWorldBox)
{
    GvViewpoint viewpoint;
    GCamera camera = cameraAtDistance(2.0f);
    BBox box;
    box.minimum.set(-1.0f, -2.0f, -4.0f);
    box.maximum.set(3.0f, 2.0f, 4.0f);  // largest extent 8, centre (1, 0, 0)
    viewpoint.initCamera(camera, box, 0.0f, 0.0f, nullptr);
    // Outside the box: 3 x 8 = 24 against |eye - centre| + 8.
    EXPECT_NEAR(camera.farDistance, 24.0, 1e-5);
    expectNear(camera.rotationCenter, 1.0f, 0.0f, 0.0f);
    expectNear(camera.worldCenter, 1.0f, 0.0f, 0.0f);

    // Inside the box: 1.5 x 8.
    viewpoint.position.setValue(0.0f, 0.0f, 3.0f);
    viewpoint.initCamera(camera, box, 0.0f, 0.0f, nullptr);
    EXPECT_NEAR(camera.farDistance, 12.0, 1e-5);

    // Far outside, 3 x 8 would not reach the box: the distance to the centre plus 8 wins.
    viewpoint.position.setValue(0.0f, 0.0f, 30.0f);
    viewpoint.initCamera(camera, box, 0.0f, 0.0f, nullptr);
    EXPECT_NEAR(camera.farDistance, std::sqrt(901.0) + 8.0, 1e-4);

    // A centre the world sets is kept and marked.
    viewpoint.centerOfRotation.setValue(0.0f, 5.0f, 0.0f);
    viewpoint.initCamera(camera, box, 0.0f, 0.0f, nullptr);
    expectNear(camera.rotationCenter, 0.0f, 5.0f, 0.0f);
    EXPECT_TRUE(camera.rotationCenterSet);
}

TEST(GvViewpointTest, UpdateKeepsTheUsersDistanceAndFollowsOrientationAndPathMatrix)
{
    GvViewpoint viewpoint;
    GCamera camera = cameraAtDistance(4.0f);
    viewpoint.updateCamera(camera, nullptr);
    EXPECT_NEAR(camera.windowHeight, 8.0 * std::tan(0.392699), 1e-5);
    EXPECT_NEAR(camera.windowHeight, 3.3137, 1e-4);
    EXPECT_NEAR((camera.target - camera.eye).length(), 4.0f, 1e-5f);

    // A quarter turn about y looks down -x; the path matrix then moves the eye.
    viewpoint.orientation.setValue(0.0f, 1.0f, 0.0f, static_cast<float>(M_PI / 2.0));
    viewpoint.position.setValue(0.0f, 0.0f, 0.0f);
    Matrix path;
    path.setTranslation(Point3<float>{10.0f, 0.0f, 0.0f});
    viewpoint.updateCamera(camera, &path);
    expectNear(camera.eye, 10.0f, 0.0f, 0.0f);
    expectNear(camera.target, 6.0f, 0.0f, 0.0f);

    // The node's own matrix maps the origin onto its position.
    viewpoint.position.setValue(1.0f, 2.0f, 3.0f);
    Matrix own;
    EXPECT_EQ(viewpoint.copyMatrix(own), 1);
    Point3<float> origin{};
    own.transformPoint(Point3<float>{0.0f, 0.0f, 0.0f}, origin);
    expectNear(origin, 1.0f, 2.0f, 3.0f);
}

TEST(GvViewpointTest, UnusableWorldValuesGiveFiniteCameras)
{
    GvViewpoint viewpoint;
    viewpoint.fieldOfView.setValue(NAN);
    viewpoint.orientation.setValue(0.0f, 0.0f, 0.0f, 1.0f);  // no axis
    GCamera camera = cameraAtDistance(2.0f);
    viewpoint.initCamera(camera, BBox(), 0.0f, 0.0f, nullptr);
    EXPECT_TRUE(std::isfinite(camera.windowHeight));
    EXPECT_GT(camera.windowHeight, 0.0);
    expectNear(camera.target, 0.0f, 0.0f, 8.0f);
}

TEST(GvViewVolumeTest, AParallelVolumeTakesItsSizeAndAnUnknownAspectModeKeepsTheFitMode)
{
    GvViewVolume volume;
    volume.perspective.setValue(false);
    volume.size.setValue(4.0f, 3.0f);
    volume.aspectMode.setValue(L"fit");
    volume.fieldOfView.setValue(1.2f);
    GCamera camera = cameraAtDistance(2.0f);
    camera.fitMode = GCamera::kFitModeStretch;
    volume.updateCamera(camera, nullptr);
    EXPECT_DOUBLE_EQ(camera.windowWidth, 4.0);
    EXPECT_DOUBLE_EQ(camera.windowHeight, 3.0);
    EXPECT_FALSE(camera.perspective);
    EXPECT_EQ(camera.fitMode, GCamera::kFitModeStretch);
    EXPECT_NEAR((camera.target - camera.eye).length(), 10.0f, 1e-4f);  // focalDistance
    EXPECT_NEAR(camera.eyeDistance, 0.6, 1e-6);
    EXPECT_NEAR(camera.nearDistance, 0.1, 1e-6);
    EXPECT_NEAR(camera.farDistance, 100.0, 1e-6);

    volume.aspectMode.setValue(L"FITY");
    volume.projectionMatrixEnabled.setValue(true);
    volume.updateCamera(camera, nullptr);
    EXPECT_EQ(camera.fitMode, GCamera::kFitModeFitY);
    EXPECT_TRUE(camera.explicitProjectionSet);
    volume.projectionMatrixEnabled.setValue(false);
    volume.updateCamera(camera, nullptr);
    EXPECT_FALSE(camera.explicitProjectionSet);
}

TEST(GvViewVolumeTest, NoFarDistanceOfItsOwnIsDerivedLikeAViewpoints)
{
    GvViewVolume volume;
    volume.farDistance.setValue(0.0f);
    volume.nearDistance.setValue(0.0f);
    GCamera camera = cameraAtDistance(2.0f);
    volume.initCamera(camera, BBox(), 0.0f, 0.0f, nullptr);
    // No box: the extent is the window width, 2 tan(fov / 2) x 10 at the focal distance.
    const double width = 2.0 * std::tan(0.785398 / 2.0) * 10.0;
    EXPECT_NEAR(camera.farDistance, 3.0 * width, 1e-4);
    EXPECT_NEAR(camera.nearDistance, camera.nearFarRatio * camera.farDistance, 1e-9);

    volume.initCamera(camera, BBox(), 0.3f, 40.0f, nullptr);
    EXPECT_DOUBLE_EQ(camera.farDistance, 40.0);
    EXPECT_NEAR(camera.nearDistance, 0.3, 1e-6);
}

class GvViewpointGroupTest : public ::testing::Test {
protected:
    GvViewpointGroupTest()
    {
        traversal.initStacks();
        traversal.setViewContext(&camera);
    }

    void render(GvNode& node)
    {
        ++traversal.depth;
        node.traverse(traversal);
        traversal.popAttributes();
    }

    void placeEye(float x, float y, float z) { camera.eye.set(x, y, z); }

    // Counts the render visits it gets.
    class CountingViewpoint : public GvViewpoint {
    public:
        int32_t doRender(GTraversal& traversal) override
        {
            ++visits;
            return GvViewpoint::doRender(traversal);
        }
        int visits = 0;
    };

    GCamera camera;
    GglRenderTraversal traversal;
};

TEST_F(GvViewpointGroupTest, EnteringAndLeavingTheBoxChangeDisplayedAndVisitTheChildrenOnce)
{
    GvViewpointGroup group;
    auto* viewpoint = new CountingViewpoint;
    group.children.append(viewpoint);
    group.size.setValue(2.0f, 2.0f, 2.0f);

    placeEye(5.0f, 0.0f, 0.0f);
    render(group);
    EXPECT_FALSE(group.displayed.getValue());
    EXPECT_EQ(viewpoint->visits, 0);

    placeEye(0.5f, 0.0f, 0.0f);
    render(group);
    render(group);
    EXPECT_TRUE(group.displayed.getValue());
    EXPECT_EQ(group.entryState, GvViewpointGroup::kEntered);
    EXPECT_EQ(viewpoint->visits, 1);

    placeEye(1.5f, 0.0f, 0.0f);
    render(group);
    EXPECT_FALSE(group.displayed.getValue());
    EXPECT_EQ(group.entryState, GvViewpointGroup::kLeft);
    EXPECT_EQ(viewpoint->visits, 2);

    // Without proximity sensing the group does nothing.
    traversal.updateProximitySensors = false;
    placeEye(0.0f, 0.0f, 0.0f);
    render(group);
    EXPECT_FALSE(group.displayed.getValue());
}

TEST_F(GvViewpointGroupTest, AnInfiniteBoxIsAlwaysInsideAndNoSizeVisitsTheChildrenEachTime)
{
    GvViewpointGroup infinite;
    infinite.size.setValue(1e30f, 1e30f, 1e30f);
    placeEye(1e20f, -1e20f, 3e20f);
    render(infinite);
    EXPECT_TRUE(infinite.displayed.getValue());
    EXPECT_EQ(infinite.infiniteSize, 1);

    GvViewpointGroup unsized;
    auto* viewpoint = new CountingViewpoint;
    unsized.children.append(viewpoint);
    render(unsized);
    render(unsized);
    EXPECT_TRUE(unsized.displayed.getValue());
    EXPECT_EQ(viewpoint->visits, 2);

    // A size change computes the infinite state again.
    infinite.size.setValue(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(infinite.infiniteSize, -1);
}

TEST_F(GvViewpointGroupTest, OnEntryOnlyNamedOrDescribedViewpointsJoinAListThatHasAFirstOne)
{
    GvNodeHandle worldHold(new GvScene);
    auto& world = static_cast<GvScene&>(*worldHold.get());
    auto* first = new GvViewpoint;
    auto* group = new GvViewpointGroup;
    auto* nameless = new GvViewpoint;
    auto* named = new GvViewpoint;
    named->setName(L"Inside");
    auto* nested = new GvViewpointGroup;
    auto* described = new GvViewpoint;
    described->description.setValue(L"Tower");
    nested->children.append(described);
    group->children.append(nameless);
    group->children.append(named);
    group->children.append(nested);
    world.addRootNode(first);
    world.addRootNode(group);
    group->entryState = GvViewpointGroup::kEntered;
    nested->entryState = GvViewpointGroup::kEntered;

    RecordingBrowserServices browser;
    GvSceneInfo info;
    {
        GGvSceneInfoTraversal collect(&info);
        collect.browser = &browser;
        collect.initStacks();
        world.traverse(collect);
    }
    ASSERT_EQ(info.viewpoints.size(), 3u);
    EXPECT_EQ(info.viewpoints[0].get(), first);
    EXPECT_EQ(info.viewpoints[1].get(), named);
    EXPECT_EQ(info.viewpoints[2].get(), described);
    EXPECT_EQ(info.firstViewpoint.get(), first);
    EXPECT_TRUE(nameless->hasFlag(GvNode::kRegistered));
    EXPECT_EQ(group->entryState, GvViewpointGroup::kNoEntry);
    // Every viewpoint of the group can bind through the browser.
    EXPECT_EQ(nameless->getBrowser(), &browser);
    EXPECT_EQ(described->getBrowser(), &browser);

    // A later rebuild lists them while the group is displayed, and not once it is left.
    for (const bool shown : {true, false}) {
        group->displayed.setValue(shown);
        nested->displayed.setValue(shown);
        GvSceneInfo again;
        GGvSceneInfoTraversal collect(&again);
        collect.initStacks();
        world.traverse(collect);
        EXPECT_EQ(again.viewpoints.size(), shown ? 3u : 1u);
    }
}

TEST_F(GvViewpointGroupTest, EnteringAsksTheBrowserToRebuildItsViewpointList)
{
    RecordingBrowserServices browser;
    GvViewpointGroup group;
    group.setBrowser(&browser);
    group.size.setValue(2.0f, 2.0f, 2.0f);
    placeEye(0.0f, 0.0f, 0.0f);
    render(group);
    EXPECT_EQ(browser.viewpointListChanges, 1);
    render(group);
    EXPECT_EQ(browser.viewpointListChanges, 1);
    placeEye(3.0f, 0.0f, 0.0f);
    render(group);
    EXPECT_EQ(browser.viewpointListChanges, 2);
}

TEST(GvViewpointGroupCycles, AGroupThatHoldsItselfIsCollectedOnce)
{
    GvNodeHandle worldHold(new GvScene);
    auto& world = static_cast<GvScene&>(*worldHold.get());
    auto* group = new GvViewpointGroup;
    auto* viewpoint = new GvViewpoint;
    group->children.append(viewpoint);
    group->children.append(group);
    world.addRootNode(group);
    group->displayed.setValue(true);
    GvSceneInfo info;
    {
        GGvSceneInfoTraversal collect(&info);
        collect.initStacks();
        world.traverse(collect);
    }
    EXPECT_EQ(info.viewpoints.size(), 1u);
    // The loop is the world's: break it so the nodes can go.
    group->children.removeAll();
}

TEST(GvViewpointGroupChildren, OnlyViewpointsAndGroupsJoinAndTheBoxFollowsCentreAndSize)
{
    GvViewpointGroup group;
    const GvNodeHandle viewpoint(new GvViewpoint);
    const GvNodeHandle inner(new GvViewpointGroup);
    const GvNodeHandle other(new GvViewpointGroup);
    EXPECT_TRUE(group.addChild(viewpoint.get()));
    EXPECT_TRUE(group.addChild(inner.get()));
    const GvNodeHandle scene(new GvScene);
    EXPECT_FALSE(group.addChild(scene.get()));
    EXPECT_EQ(group.children.getCount(), 2);

    group.center.setValue(1.0f, 2.0f, 3.0f);
    group.size.setValue(2.0f, 4.0f, 6.0f);
    BBox box;
    ASSERT_TRUE(group.getBBox(box));
    expectNear(box.minimum, 0.0f, 0.0f, 0.0f);
    expectNear(box.maximum, 2.0f, 4.0f, 6.0f);
}
