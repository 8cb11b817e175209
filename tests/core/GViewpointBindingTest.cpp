#include "core/GViewpointBinding.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "core/GBindingHost.h"
#include "core/GWorldNavigationMode.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/navigation/GvNavigationInfo.h"
#include "nodes/navigation/GvViewpoint.h"
#include "traversal/GCamera.h"
#include "traversal/GGvSceneInfoTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvPath.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using Kind = GvSceneInfoNode::Kind;

// A bindable node of any kind with the outputs and fields the binding reads and the user viewpoint sets.
class TestBindable : public GvNode, public GvSceneInfoNode {
    RT_DECLARE_TYPE(TestBindable);
    GV_DECLARE_FIELD_TABLE();

    explicit TestBindable(Kind kind = Kind::kViewpoint, const wchar_t* text = L"") : kind(kind)
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"isBound", isBound, GvFieldEntry::kEventOut);
        table.addField(L"bindTime", bindTime, GvFieldEntry::kEventOut);
        table.addField(L"description", description, GvFieldEntry::kExposedField);
        table.addField(L"jump", jump, GvFieldEntry::kExposedField);
        table.addField(L"position", position, GvFieldEntry::kExposedField);
        table.addField(L"orientation", orientation, GvFieldEntry::kExposedField);
        table.addField(L"fieldOfView", fieldOfView, GvFieldEntry::kExposedField);
        table.addField(L"aspectMode", aspectMode, GvFieldEntry::kExposedField);
        table.addField(L"size", size, GvFieldEntry::kExposedField);
        jump.setValue(true);
        description.setValue(text);
    }

    Kind sceneInfoKind() const override { return kind; }
    int32_t fieldChanged(GvField* field) override
    {
        if (field == &isBound && onUnbound && isBound.getValue() == 0)
            onUnbound();
        return GvNode::fieldChanged(field);
    }

    Kind kind;
    std::function<void()> onUnbound;
    GvSFBool isBound;
    GvSFTime bindTime;
    GvSFString description;
    GvSFBool jump;
    GvSFVec3f position;
    GvSFRotation orientation;
    GvSFFloat fieldOfView;
    GvSFString aspectMode;
    GvSFVec2f size;
};

GV_DEFINE_FIELD_TABLE(TestBindable)
RT_DEFINE_TYPE(TestBindable, GvNode)

// A transform on a viewpoint's path.
class TestTransform : public GvNode {
    RT_DECLARE_TYPE(TestTransform);

    bool getMatrix(Matrix& out) override
    {
        out = matrix;
        return true;
    }

    Matrix matrix;
};

RT_DEFINE_TYPE(TestTransform, GvNode)

class RecordingBindingHost final : public GBindingHost {
public:
    double browserTime() const override { return time; }
    void requestRedraw() override { ++redraws; }
    GvScene* scene() const override { return world; }
    GvSceneInfo* sceneInfo(bool) override { return withInfo ? &info : nullptr; }
    bool findPath(GvNode& node, GvPath& path) override
    {
        const auto found = paths.find(&node);
        if (found == paths.end())
            return false;
        path.assign(found->second);
        return true;
    }
    bool freshWorld() const override { return fresh; }
    GCamera& navigationCamera() override { return navigation; }
    GCamera& camera() override { return main; }
    const BBox& worldBox() const override { return box; }
    bool projectsToGLClipSpace() const override { return glClipSpace; }
    float visibilityFactor() const override { return factor; }
    bool viewpointAnimation() const override { return animation; }
    void siteStatusText(const GString& text) override { statusTexts.emplace_back(text.text()); }
    void siteViewChanging() override { ++viewChanges; }
    void clearPointTarget() override { ++pointTargetsCleared; }
    void navigationViewpointChanged() override { ++navigationChanges; }
    void setNavigationRotationCenter(bool set, const Point3<float>&) override { centerSet = set; }
    void setCameraNodeDrives(bool drives) override { cameraNodeDrives = drives; }
    void applyBindable(Kind kind, GvNode& node) override { applied.emplace_back(kind, &node); }
    void applyViewpoint(GvNode& node, GCamera& camera, const BBox&, float nearDistance,
                        float farDistance) override
    {
        placedBy = &node;
        placedNear = nearDistance;
        placedFar = farDistance;
        camera.eye = Point3<float>{4, 5, 6};
        camera.explicitProjectionSet = explicitProjection;
    }
    void fogOff() override { ++fogOffs; }
    void resetBackgroundState() override { ++backgroundResets; }
    int32_t animateToViewpoint(GvNode& node, const GvPath* path, const Matrix*, bool tour) override
    {
        animations.push_back({&node, path != nullptr, tour});
        return 1;
    }
    void setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags) override
    {
        poses.push_back({position, orientation, flags});
    }
    void setAnimatingCamera(bool animating) override { animatingCamera = animating; }
    GvNode* createViewpointNode(bool viewVolume) override
    {
        madeViewVolume = viewVolume;
        return new TestBindable(Kind::kViewpoint);
    }
    void clearWorldNodes() override { ++worldNodeClears; }

    struct Animation {
        GvNode* node;
        bool withPath;
        bool tour;
    };
    struct Pose {
        Point3<float> position;
        Rotation orientation;
        int32_t flags;
    };

    double time = 7.0;
    int redraws = 0;
    GvScene* world = nullptr;
    bool withInfo = true;
    GvSceneInfo info;
    std::map<const GvNode*, GvPath> paths;
    bool fresh = false;
    GCamera navigation;
    GCamera main;
    BBox box;
    bool glClipSpace = true;
    float factor = 1.0f;
    bool animation = true;
    std::vector<std::wstring> statusTexts;
    int viewChanges = 0;
    int pointTargetsCleared = 0;
    int navigationChanges = 0;
    bool centerSet = false;
    bool cameraNodeDrives = false;
    std::vector<std::pair<Kind, GvNode*>> applied;
    GvNode* placedBy = nullptr;
    float placedNear = 0.0f;
    float placedFar = 0.0f;
    bool explicitProjection = false;
    int fogOffs = 0;
    int backgroundResets = 0;
    std::vector<Animation> animations;
    std::vector<Pose> poses;
    bool animatingCamera = false;
    bool madeViewVolume = false;
    int worldNodeClears = 0;
};

GvPath pathOf(std::initializer_list<GvNode*> nodes)
{
    GvPath path;
    int32_t i = 0;
    for (GvNode* node : nodes) {
        GvPathEntry entry;
        entry.node.set(node);
        path.setEntry(i++, entry);
    }
    return path;
}

class GViewpointBindingTest : public testing::Test {
protected:
    // A viewpoint in the scene information's list, held by the test as the world would hold it.
    TestBindable& listViewpoint(const wchar_t* description)
    {
        auto* node = new TestBindable(Kind::kViewpoint, description);
        held.emplace_back(node);
        host.info.viewpoints.emplace_back(node);
        host.info.viewpointMatrices.emplace_back();
        host.info.viewpointPaths.push_back(pathOf({node}));
        return *node;
    }

    TestBindable& node(Kind kind, const wchar_t* description = L"")
    {
        held.emplace_back(new TestBindable(kind, description));
        return static_cast<TestBindable&>(*held.back().get());
    }

    RecordingBindingHost host;
    GViewpointBinding binding{host};
    std::vector<GvNodeHandle> held;
};

GBindableGroup& groupOf(GViewpointBinding& binding, Kind kind)
{
    switch (kind) {
    case Kind::kViewpoint: return binding.viewpoint;
    case Kind::kNavigationInfo: return binding.navigationInfo;
    case Kind::kFog: return binding.fog;
    case Kind::kBackground: return binding.background;
    default: return binding.cameraNode;
    }
}

TEST_F(GViewpointBindingTest, SetBindKeepsOneBoundNodeAndAStackForEveryKind)
{
    for (Kind kind : {Kind::kViewpoint, Kind::kNavigationInfo, Kind::kFog, Kind::kBackground, Kind::kCamera}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TestBindable& a = node(kind);
        TestBindable& b = node(kind);
        TestBindable& stranger = node(kind);
        GBindableGroup& group = groupOf(binding, kind);

        ASSERT_TRUE(binding.setBind(&a, true));
        binding.setBind(&b, true);
        EXPECT_EQ(group.bound().getValue(), &b);
        ASSERT_EQ(group.stack().getCount(), 1);
        EXPECT_EQ(group.stack().get1Value(0), &a);
        EXPECT_EQ(a.isBound.getValue(), 0);
        EXPECT_EQ(b.isBound.getValue(), 1);

        // TRUE on the bound node: appended and taken off again.
        binding.setBind(&b, true);
        EXPECT_EQ(group.bound().getValue(), &b);
        EXPECT_EQ(group.stack().getCount(), 1);

        // FALSE on a node neither bound nor stacked changes nothing.
        binding.setBind(&stranger, false);
        EXPECT_EQ(group.bound().getValue(), &b);
        EXPECT_EQ(group.stack().getCount(), 1);

        // FALSE on the bound node binds the top of the stack and leaves the unbound node off it.
        binding.setBind(&b, false);
        EXPECT_EQ(group.bound().getValue(), &a);
        EXPECT_EQ(group.stack().getCount(), 0);
        EXPECT_EQ(b.isBound.getValue(), 0);
        EXPECT_EQ(a.isBound.getValue(), 1);

        binding.setBind(&a, false);
        EXPECT_EQ(group.bound().getValue(), nullptr);
        EXPECT_EQ(a.isBound.getValue(), 0);
    }
    EXPECT_EQ(host.cameraNodeDrives, false);
    EXPECT_GT(host.fogOffs, 0);
    EXPECT_FALSE(binding.setBind(&node(Kind::kTimeSensor), true));
}

TEST(GViewpointBindingFieldsTest, BindingWorksOnTheBrowserNodesFields)
{
    RecordingBindingHost host;
    GvMFNode viewpoints;
    GvSFNode boundFog;
    GvMFNode boundFogStack;
    GBindingFields fields;
    fields.viewpoints = &viewpoints;
    fields.boundFog = &boundFog;
    fields.boundFogStack = &boundFogStack;
    GViewpointBinding binding(host, fields);
    GvNodeHandle first(new TestBindable(Kind::kFog));
    GvNodeHandle second(new TestBindable(Kind::kFog));
    binding.setBindFog(first.get(), true);
    binding.setBindFog(second.get(), true);
    EXPECT_EQ(boundFog.getValue(), second.get());
    EXPECT_EQ(boundFogStack.getCount(), 1);
    host.info.viewpoints.emplace_back(new TestBindable(Kind::kViewpoint));
    binding.viewpointListChanged(host.info);
    EXPECT_EQ(viewpoints.getCount(), 1);
    binding.clearBindings();
    EXPECT_EQ(boundFog.getValue(), nullptr);
    EXPECT_EQ(viewpoints.getCount(), 0);
}

TEST_F(GViewpointBindingTest, ViewpointBindingSetsTimesAndAnnouncesOnlyDescribedViewpointsAfterTheFirstFrame)
{
    TestBindable& hall = node(Kind::kViewpoint, L"Hall");
    TestBindable& plain = node(Kind::kViewpoint);

    host.fresh = true;
    binding.setBindViewpoint(&hall, true);
    EXPECT_EQ(hall.bindTime.getValue(), 7.0);
    EXPECT_TRUE(binding.viewpointChanged);
    EXPECT_EQ(binding.worldBoxStale, 1);

    host.fresh = false;
    host.time = 9.0;
    binding.setBindViewpoint(&plain, true);
    EXPECT_EQ(hall.bindTime.getValue(), 9.0);
    EXPECT_EQ(hall.isBound.getValue(), 0);
    binding.setBindViewpoint(&hall, true);
    EXPECT_EQ(host.statusTexts, std::vector<std::wstring>{L"Viewpoint:Hall"});
    EXPECT_EQ(host.viewChanges, 3);
}

TEST_F(GViewpointBindingTest, ACameraGetsItsBindTimeAfterEachIsBoundEvent)
{
    TestBindable& camera = node(Kind::kCamera);
    TestBindable& next = node(Kind::kCamera);
    host.time = 5.0;
    binding.setBind(&camera, true);
    EXPECT_EQ(camera.isBound.getValue(), 1);
    EXPECT_EQ(camera.bindTime.getValue(), 5.0);

    // isBound FALSE comes first, then the time of the unbinding.
    double timeAtUnbind = 0.0;
    camera.onUnbound = [&] { timeAtUnbind = camera.bindTime.getValue(); };
    host.time = 6.0;
    binding.setBind(&next, true);
    EXPECT_EQ(timeAtUnbind, 5.0);
    EXPECT_EQ(camera.isBound.getValue(), 0);
    EXPECT_EQ(camera.bindTime.getValue(), 6.0);
    EXPECT_EQ(next.bindTime.getValue(), 6.0);
    host.time = 7.0;
    binding.setBind(&next, false);
    EXPECT_EQ(next.bindTime.getValue(), 7.0);
    EXPECT_EQ(camera.bindTime.getValue(), 7.0);
}

TEST_F(GViewpointBindingTest, RoutesFromIsBoundMayBindAgainWhileABindingRuns)
{
    // The old viewpoint is held by the binding alone; its isBound event unbinds it before its bindTime is set.
    auto* old = new TestBindable(Kind::kViewpoint);
    binding.bindViewpoint(old);
    old->onUnbound = [this] { binding.bindViewpoint(nullptr); };
    TestBindable& next = node(Kind::kViewpoint);
    binding.bindViewpoint(&next);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), &next);
    EXPECT_EQ(next.isBound.getValue(), 1);
}

TEST_F(GViewpointBindingTest, ViewpointWithoutJumpIsApproachedByAnimationWhenItHasAPath)
{
    TestBindable& target = listViewpoint(L"Far");
    target.jump.setValue(false);
    host.paths[&target] = pathOf({&target});

    binding.setBindViewpoint(&target, true);
    ASSERT_EQ(host.animations.size(), 1u);
    EXPECT_TRUE(host.animations[0].withPath);
    EXPECT_EQ(binding.viewpointIndex, 0);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), nullptr);
    EXPECT_FALSE(binding.viewpointChanged);

    // With animation off the node binds at once.
    host.animation = false;
    binding.setBindViewpoint(&target, true);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), &target);
}

TEST_F(GViewpointBindingTest, NavigationValuesFollowTheViewpointScale)
{
    binding.visibilityLimitLocal = 100.0f;
    binding.collisionDistanceLocal = 0.5f;
    binding.avatarHeightLocal = 2.0f;
    binding.gravityDirectionLocal = Point3<float>{0.0f, -1.0f, 0.0f};

    TestBindable& plain = node(Kind::kViewpoint);
    binding.bindViewpoint(&plain);
    EXPECT_TRUE(binding.matrixPair.viewpointMatrixIdentity);
    EXPECT_EQ(binding.visibilityLimit, 100.0f);
    EXPECT_EQ(binding.collisionDistance, 0.5f);
    EXPECT_FALSE(binding.noVisibilityLimit);

    GvNodeHandle root(new TestTransform);
    auto* scaled = new TestTransform;
    GvNodeHandle holdScaled(scaled);
    scaled->matrix.scale(Point3<float>{2.0f, 2.0f, 2.0f});
    TestBindable& inside = node(Kind::kViewpoint);
    host.paths[&inside] = pathOf({root.get(), scaled, &inside});
    binding.bindViewpoint(&inside);
    EXPECT_FALSE(binding.matrixPair.viewpointMatrixIdentity);
    EXPECT_FLOAT_EQ(binding.visibilityLimit, 200.0f);
    EXPECT_FLOAT_EQ(binding.collisionDistance, 1.0f);
    EXPECT_FLOAT_EQ(binding.avatarHeight, 4.0f);
    EXPECT_FLOAT_EQ(binding.gravityDirection.length(), 1.0f);
    EXPECT_FLOAT_EQ(binding.gravityDirection.y, -1.0f);
    EXPECT_EQ(binding.viewpoint.path.getCount(), 3);

    // A degenerate scale keeps the world-space values finite: the matrix counts as none.
    scaled->matrix.setIdentity();
    scaled->matrix.scale(Point3<float>{0.0f, 0.0f, 0.0f});
    binding.bindViewpoint(&inside);
    EXPECT_TRUE(binding.matrixPair.viewpointMatrixIdentity);
    EXPECT_EQ(binding.visibilityLimit, 100.0f);

    // Unbinding keeps the view where it is in world space.
    host.main.eye = Point3<float>{1, 2, 3};
    binding.bindViewpoint(nullptr);
    EXPECT_EQ(host.navigation.eye.z, 3.0f);
    EXPECT_EQ(binding.viewpoint.path.getCount(), 0);
}

TEST_F(GViewpointBindingTest, SetViewpointPlacesTheCamerasOrRefusesOtherNodes)
{
    TestBindable& vp = listViewpoint(L"A");
    binding.visibilityLimitLocal = 50.0f;
    host.factor = 2.0f;
    host.explicitProjection = true;
    EXPECT_EQ(binding.setViewpoint(&vp, nullptr, false), 0);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), &vp);
    EXPECT_EQ(host.placedBy, &vp);
    EXPECT_EQ(host.placedNear, 0.125f);
    EXPECT_EQ(host.placedFar, 100.0f);
    EXPECT_TRUE(host.navigation.explicitProjectionGL);
    EXPECT_EQ(host.main.eye.x, 4.0f);

    TestBindable& fogNode = node(Kind::kFog);
    EXPECT_EQ(binding.setViewpoint(&fogNode, nullptr, false), -1);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), nullptr);
    EXPECT_EQ(binding.setViewpoint(nullptr, nullptr, false), 0);
}

TEST_F(GViewpointBindingTest, ViewpointText)
{
    TestBindable& named = listViewpoint(L"Tower view");
    listViewpoint(L"Gate");
    EXPECT_EQ(binding.setViewpointByText(L"Gate", false), 1);
    EXPECT_EQ(binding.viewpointIndex, 1);
    EXPECT_EQ(binding.setViewpointByText(L"Tower view", false), 1);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), &named);

    struct Case {
        const wchar_t* text;
        bool animate;
        int32_t answer;
        Point3<float> position;
        Rotation orientation;
        int32_t flags;
    };
    const Case cases[] = {
        {L"position=1 2 3", false, 1, {1, 2, 3}, {0, 0, 1, 0}, 2},
        {L"position=1 2", false, 0, {}, {}, 0},
        {L"position=1 2 3 orientation=0 1 0 1.5 animate=true", false, 1, {1, 2, 3}, {0, 1, 0, 1.5f}, 3},
        {L"position=-1 0.5 2 animate=no", true, 1, {-1, 0.5f, 2}, {0, 0, 1, 0}, 3},
        {L"nowhere", false, 0, {}, {}, 0},
        {L"position=nan 0 inf", false, 0, {}, {}, 0},
        {L"position=0 0 5 orientation=0 nan 0 1", false, 1, {0, 0, 5}, {0, 0, 1, 0}, 2},
    };
    for (const Case& c : cases) {
        host.poses.clear();
        EXPECT_EQ(binding.setViewpointByText(c.text, c.animate), c.answer) << c.text;
        if (c.answer == 0) {
            EXPECT_TRUE(host.poses.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(host.poses.size(), 1u) << c.text;
        const auto& pose = host.poses[0];
        EXPECT_EQ(pose.position.x, c.position.x);
        EXPECT_EQ(pose.position.y, c.position.y);
        EXPECT_EQ(pose.position.z, c.position.z);
        EXPECT_EQ(pose.orientation.y, c.orientation.y) << c.text;
        EXPECT_EQ(pose.orientation.angle, c.orientation.angle) << c.text;
        EXPECT_EQ(pose.flags, c.flags) << c.text;
    }
}

TEST_F(GViewpointBindingTest, SteppingVisitsOnlyStopsAndWrapsOutsideATour)
{
    TestBindable& first = listViewpoint(L"First");
    listViewpoint(L"");  // no description: not a stop
    TestBindable& third = listViewpoint(L"Third");
    // Held by the list alone: gone from the world.
    host.info.viewpoints.emplace_back(new TestBindable(Kind::kViewpoint, L"Gone"));
    host.info.viewpointMatrices.emplace_back();
    host.info.viewpointPaths.emplace_back();
    TestBindable& hidden = listViewpoint(L"Layered");
    host.info.viewpointPaths.back().setStartIndex(1);
    (void)hidden;

    EXPECT_EQ(binding.nextViewpoint(false), 1);
    EXPECT_EQ(binding.viewpointIndex, 0);
    EXPECT_EQ(binding.nextViewpoint(false), 1);
    EXPECT_EQ(binding.viewpointIndex, 2);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), &third);
    EXPECT_EQ(binding.nextViewpoint(false), 1);
    EXPECT_EQ(binding.viewpointIndex, 0);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), &first);
    EXPECT_EQ(binding.previousViewpoint(false), 1);
    EXPECT_EQ(binding.viewpointIndex, 2);

    // A tour moves by animation and stops at the end without binding.
    binding.startTour();
    EXPECT_TRUE(host.animatingCamera);
    ASSERT_EQ(host.animations.size(), 1u);
    EXPECT_TRUE(host.animations[0].tour);
    EXPECT_EQ(binding.tourStopCount, 2);
    binding.viewpointAnimationEnded();
    EXPECT_EQ(binding.viewpointIndex, 2);
    EXPECT_EQ(host.animations.size(), 2u);
    const GvNode* bound = binding.viewpoint.bound().getValue();
    EXPECT_EQ(binding.nextViewpoint(true), 0);
    EXPECT_EQ(binding.viewpointIndex, 0);
    EXPECT_EQ(host.animations.size(), 2u);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), bound);

    binding.viewpointIndex = 99;
    EXPECT_EQ(binding.checkViewpointIndex(), 0);
    EXPECT_EQ(binding.viewpointIndex, 0);
}

TEST_F(GViewpointBindingTest, UserViewpointTakesTheCameraAndJoinsTheWorld)
{
    GvNodeHandle world(new GvScene);
    host.world = static_cast<GvScene*>(world.get());
    listViewpoint(L"A");
    listViewpoint(L"B");
    host.main.eye = Point3<float>{0, 0, 10};
    host.main.target = Point3<float>{0, 0, 0};
    host.main.up = Point3<float>{0, 1, 0};
    host.main.fitMode = GCamera::kFitModeFitY;
    host.main.windowWidth = 4.0;
    host.main.windowHeight = 3.0;

    EXPECT_EQ(binding.addUserViewpoint(nullptr, true), 1);
    EXPECT_TRUE(host.madeViewVolume);
    ASSERT_EQ(host.info.viewpoints.size(), 3u);
    auto& made = static_cast<TestBindable&>(*host.info.viewpoints[2].get());
    EXPECT_STREQ(made.getName().text(), L"UserViewpoint:3");
    EXPECT_TRUE(made.description.getValue().equalsText(L"UserViewpoint:3"));
    EXPECT_TRUE(made.aspectMode.getValue().equalsText(L"FITY"));
    EXPECT_EQ(made.position.getValue().z, 10.0f);
    EXPECT_EQ(made.size.getValue().x, 4.0f);
    EXPECT_EQ(binding.viewpoints().get1Value(0), &made);
    EXPECT_EQ(host.world->children.indexOf(&made), 0);
    EXPECT_EQ(host.info.viewpointPaths.size(), 3u);

    EXPECT_EQ(binding.addUserViewpoint(L"Mine", false), 1);
    EXPECT_STREQ(host.info.viewpoints[3]->getName().text(), L"Mine");
}

TEST_F(GViewpointBindingTest, WorldStartBindsTheFirstVisibleViewpointAndTheFirstOfEachKind)
{
    // The first viewpoint sits under a Switch that shows nothing, the second inside a layer.
    GvNodeHandle hide(new GvSwitch);
    auto& hidingSwitch = static_cast<GvSwitch&>(*hide.get());
    hidingSwitch.whichChoice.setValue(-1);
    TestBindable& hidden = listViewpoint(L"Hidden");
    hidingSwitch.choice.append(&hidden);
    host.info.viewpointPaths[0] = pathOf({&hidingSwitch, &hidden});
    listViewpoint(L"Layered");
    host.info.viewpointPaths[1].setStartIndex(1);
    TestBindable& visible = listViewpoint(L"Visible");
    TestBindable& navigation = node(Kind::kNavigationInfo);
    TestBindable& fogNode = node(Kind::kFog);
    host.info.firstNavigationInfo.set(&navigation);
    host.info.firstFog.set(&fogNode);

    binding.bindFirstBindables(host.info);
    ASSERT_EQ(host.applied.size(), 2u);
    EXPECT_EQ(host.applied[0].second, &fogNode);
    EXPECT_EQ(host.applied[1].second, &navigation);
    EXPECT_EQ(binding.navigationInfo.bound().getValue(), &navigation);

    EXPECT_EQ(binding.bindFirstViewpoint(), 1);
    EXPECT_EQ(binding.viewpointIndex, 2);
    EXPECT_EQ(binding.viewpoint.bound().getValue(), &visible);

    // A rebuilt list with the bound viewpoint elsewhere: the index follows the bound node.
    binding.viewpointListChanged(host.info);
    EXPECT_EQ(binding.viewpoints().getCount(), 3);
    host.info.viewpoints.insert(host.info.viewpoints.begin(), GvNodeHandle(&node(Kind::kViewpoint)));
    binding.viewpointListChanged(host.info);
    EXPECT_EQ(binding.viewpointIndex, 3);
    EXPECT_EQ(binding.viewpoints().get1Value(0), host.info.viewpoints[0].get());
    host.info.viewpoints.pop_back();
    binding.viewpointListChanged(host.info);
    EXPECT_EQ(binding.viewpointIndex, -1);
    binding.viewpointIndex = 0;
    host.info.viewpoints.clear();
    binding.viewpointListChanged(host.info);
    EXPECT_EQ(binding.viewpointIndex, -1);
    EXPECT_EQ(binding.viewpoints().getCount(), 0);
}

TEST_F(GViewpointBindingTest, ClearBindingsForgetsEveryKind)
{
    TestBindable& vp = node(Kind::kViewpoint);
    TestBindable& older = node(Kind::kViewpoint);
    TestBindable& bg = node(Kind::kBackground);
    binding.setBind(&older, true);
    binding.setBind(&vp, true);
    binding.setBind(&bg, true);
    binding.setBind(&node(Kind::kFog), true);
    binding.setBind(&node(Kind::kNavigationInfo), true);
    binding.setBind(&node(Kind::kCamera), true);
    EXPECT_TRUE(host.cameraNodeDrives);

    binding.clearBindings();
    for (GBindableGroup* group : {&binding.viewpoint, &binding.navigationInfo, &binding.fog, &binding.background,
                                  &binding.cameraNode}) {
        EXPECT_EQ(group->bound().getValue(), nullptr);
        EXPECT_EQ(group->stack().getCount(), 0);
    }
    EXPECT_EQ(vp.isBound.getValue(), 0);
    EXPECT_EQ(bg.isBound.getValue(), 0);
    EXPECT_EQ(host.backgroundResets, 1);
    EXPECT_FALSE(host.cameraNodeDrives);
    EXPECT_EQ(host.worldNodeClears, 1);
}

TEST(GWorldNavigationModeTest, WorldsStartInTheirNavigationMode)
{
    struct Case {
        bool is2D;
        bool hasViewpoints;
        bool hasNavigationInfo;
        int32_t mode;
        int32_t expected;
    };
    const Case cases[] = {
        {false, true, false, 0, 5},  // options set no navigation: viewpoints without a NavigationInfo examine
        {false, true, true, 3, 3},
        {false, false, false, 3, 3},
        {true, true, false, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(worldStartNavigationMode(c.is2D, c.hasViewpoints, c.hasNavigationInfo, c.mode), c.expected);
    EXPECT_EQ(resetNavigationMode(false), 5);
    EXPECT_EQ(resetNavigationMode(true), 0);
}

TEST(GWorldNavigationModeTest, SceneWithAViewpointAndNoNavigationInfoExamines)
{
    for (bool is2D : {false, true}) {
        GvNodeHandle world(new GvScene);
        auto& scene = static_cast<GvScene&>(*world.get());
        auto* start = new GvViewpoint;
        start->setName(L"Start");
        scene.addRootNode(start);
        scene.is2D.setValue(is2D);

        GvSceneInfo info;
        GGvSceneInfoTraversal traversal(&info);
        traversal.initStacks();
        scene.traverse(traversal);
        ASSERT_EQ(info.viewpoints.size(), 1u);

        const int32_t mode = worldStartNavigationMode(is2D, info, resetNavigationMode(is2D));
        EXPECT_EQ(mode, is2D ? 0 : 5);

        scene.addRootNode(new GvNavigationInfo);
        GvSceneInfo withInfo;
        GGvSceneInfoTraversal second(&withInfo);
        second.initStacks();
        scene.traverse(second);
        EXPECT_EQ(worldStartNavigationMode(is2D, withInfo, 1), 1);
    }
}

}  // namespace
