/*
 * Checks the groups that change how their children are reached: by distance, by draw order, with
 * altered render state, by pick mode, or by conversion to another group class. GroupProbe nodes
 * stand in as children, substitutes or proxies, and a shared DrawLog records the order of their
 * draws and the state they met. RenderRig pairs a recording render state with a traversal for the
 * drawing tests, while the pick test builds a ray traversal for each case. The walks with distance
 * and pick cases also check that the traversal depth returns to zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/grouping/GvAnchor.h"
#include "nodes/grouping/GvCollision.h"
#include "nodes/grouping/GvCollisionX3D.h"
#include "nodes/grouping/GvCullGroup.h"
#include "nodes/grouping/GvOccluderGroup.h"
#include "nodes/grouping/GvOrderedGroup.h"
#include "nodes/grouping/GvSelection.h"
#include "nodes/grouping/GvStaticGroup.h"
#include "nodes/grouping/GvTransform.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// What one probe saw at each draw, in the order of the draws.
struct DrawLog {
    // names and releasing get an entry at each logged draw. The other two lists grow only under a
    // traversal with a render state, so indexes match across all four only in that case.
    std::vector<std::string> names;
    std::vector<int32_t> depthFuncs;
    std::vector<size_t> attributeCounts;
    std::vector<bool> releasing;
};

// Logs its draws (with the state they met) and its picks; in box walks adds a unit box at the origin.
class GroupProbe : public GvNode {
    RT_DECLARE_TYPE(GroupProbe);

    // A null log is allowed and leaves draws unrecorded, which suits the tests that only count
    // picks or compare child pointers. Otherwise the log must outlive the probe's draws.
    GroupProbe(std::string name, DrawLog* log) : name_(std::move(name)), log_(log) {}

    int32_t doRender(GTraversal& traversal) override
    {
        if (log_ != nullptr) {
            log_->names.push_back(name_);
            log_->releasing.push_back(traversal.inStaticGroup);
            if (auto* render = rtCast<GglRenderTraversal>(&traversal); render != nullptr && render->renderState) {
                // The cast is unchecked: any render state that reaches this probe has to be a
                // RecordingRenderState.
                auto* state = static_cast<RecordingRenderState*>(render->renderState);
                log_->depthFuncs.push_back(state->depthFunc);
                log_->attributeCounts.push_back(state->attributes.size());
            }
        }
        return 7;
    }
    int32_t doRaySelect(GTraversal&) override
    {
        ++picks;
        return 7;
    }
    // The size is a full edge length, so the box runs from -1 to 1 on each axis.
    int32_t doBBox(GTraversal& traversal) override
    {
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
            boxes->addCenterSizeBox({0, 0, 0}, {2, 2, 2});
        return 1;
    }

    int32_t picks = 0;

private:
    std::string name_;
    DrawLog* log_;
};

// The constructor has no default arguments, so the type cannot be built without them and is
// defined as abstract here.
RT_DEFINE_ABSTRACT_TYPE(GroupProbe, GvNode)

struct RenderRig {
    RenderRig()
    {
        traversal.initStacks();
    }
    int32_t draw(GvNode& node) { return node.traverse(traversal); }

    RecordingRenderState state;
    // Declared after state because it takes its address while the struct is being built.
    GglRenderTraversal traversal{&state};
};

// The new node is held by the group's children list. The returned pointer is good for as long as
// the node stays there.
GvNode* addProbe(GvGroupingNode& group, const char* name, DrawLog* log)
{
    GvNode* node = new GroupProbe(name, log);
    group.children.append(node);
    return node;
}

TEST(GvCullGroupTest, DistanceChoosesTheChildrenOrASubstitute)
{
    struct Case {
        float distance;
        int32_t levels;
        // Name of the one probe that may draw. An empty string means that nothing is drawn and the
        // group answers kCulled.
        const char* drawn;
    };
    // The children measure 2 about the origin; the viewer stands at distance on +z.
    const Case cases[] = {{5.0f, 2, "children"}, {10.0f, 2, "children"}, {15.0f, 2, "level 0"},
                          {25.0f, 2, "level 1"}, {15.0f, 1, "level 0"},  {25.0f, 1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.distance) + " with " + std::to_string(c.levels) + " levels");
        DrawLog log;
        GvNodeHandle node(new GvCullGroup);
        auto& group = static_cast<GvCullGroup&>(*node);
        group.lod.setValue(true);
        // Up to 10, the end included, the children are drawn. 15 is past the first value and draws
        // level 0, and 25 is past both and draws level 1. With a single level, 25 finds no
        // substitute and nothing is drawn.
        const float bands[2] = {10.0f, 20.0f};
        group.range.setValues(2, bands);
        addProbe(group, "children", &log);
        for (int32_t i = 0; i < c.levels; ++i)
            group.level.append(new GroupProbe("level " + std::to_string(i), &log));
        RenderRig rig;
        GCamera camera;
        camera.eye = {0, 0, c.distance};
        camera.target = {0, 0, 0};
        camera.up = {0, 1, 0};
        camera.windowWidth = 4.0;
        camera.windowHeight = 4.0;
        camera.nearDistance = 0.1;
        camera.farDistance = 1000.0;
        rig.traversal.setViewFrustum(&camera, 0);
        const int32_t result = rig.draw(group);
        EXPECT_EQ(log.names, std::string(c.drawn).empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.drawn});
        EXPECT_EQ(result, std::string(c.drawn).empty() ? GvGroup::kCulled : 7);
        // Holds for the culled case too, so an early way out must still close its level.
        EXPECT_EQ(rig.traversal.depth, 0);
    }
}

// The order values pair with the children by index. With 2 1, child a has 2 and b has 1, so b is
// drawn before a, and c, which has no value, comes last.
TEST(GvOrderedGroupTest, DrawsByOrderAndRelaxesTheDepthTestAfterTheFirst)
{
    struct Case {
        const char* name;
        std::vector<float> order;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {"order 2 1", {2.0f, 1.0f}, {"b", "a", "c"}},
        {"one value", {5.0f}, {"a", "b", "c"}},
        {"no order", {}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawLog log;
        GvNodeHandle node(new GvOrderedGroup);
        auto& group = static_cast<GvOrderedGroup&>(*node);
        group.order.setValues(static_cast<int32_t>(c.order.size()), c.order.data());
        for (const char* name : {"a", "b", "c"})
            addProbe(group, name, &log);
        RenderRig rig;
        rig.draw(group);
        EXPECT_EQ(log.names, c.drawn);
        // With an empty order only the sequence of the draws is checked, not the depth function.
        if (!c.order.empty()) {
            // The first child drawn meets the depth function already in force, the later ones meet
            // 4. The next check wants the old function back after the group.
            EXPECT_EQ(log.depthFuncs, (std::vector<int32_t>{GRenderState::kCompareLess, 4, 4}));
            EXPECT_EQ(rig.state.depthFunc, GRenderState::kCompareLess);
        }
    }
}

TEST(GvOccluderGroupTest, DrawsItsChildrenWithColourWritesOff)
{
    DrawLog log;
    GvNodeHandle node(new GvOccluderGroup);
    auto& group = static_cast<GvOccluderGroup&>(*node);
    addProbe(group, "a", &log);
    addProbe(group, "b", &log);
    RenderRig rig;
    rig.draw(group);
    // The whole list is compared, so an extra, missing or swapped write fails the test.
    EXPECT_EQ(rig.state.attributes, (std::vector<std::pair<int32_t, int32_t>>{{50, 0}, {50, -1}}));
    // Both children came between the two.
    EXPECT_EQ(log.attributeCounts, (std::vector<size_t>{1, 1}));
}

TEST(GvStaticGroupTest, SetsTheReleaseSourceFlagAroundItsChildren)
{
    DrawLog log;
    GvNodeHandle node(new GvStaticGroup);
    auto& group = static_cast<GvStaticGroup&>(*node);
    addProbe(group, "a", &log);
    RenderRig rig;
    rig.draw(group);
    // The flag is read during the child's draw, and the next check reads it after the walk.
    // Together they show that it is set for the children and then put back.
    EXPECT_EQ(log.releasing, std::vector<bool>{true});
    EXPECT_FALSE(rig.traversal.inStaticGroup);
}

// The picks a probe among the children and one in the proxy receive, by pick mode.
TEST(GvCollisionTest, PickModesReachChildrenOrProxy)
{
    enum Kind { kCollision, kCollisionX3D, kSelection };
    struct Case {
        Kind kind;
        bool collide;  // collide, or enabled on CollisionX3D
        bool select;   // Selection only
        bool withProxy;
        int32_t mode;
        int32_t childPicks;
        int32_t proxyPicks;
    };
    const int32_t pointer = GRaySelectTraversal::kPickPointer;
    const int32_t collision = GRaySelectTraversal::kPickCollision;
    const Case cases[] = {
        {kCollision, false, true, false, pointer, 1, 0},
        {kCollision, false, true, false, collision, 0, 0},
        {kCollision, true, true, true, collision, 0, 1},
        {kCollision, true, true, true, pointer, 1, 0},
        {kCollisionX3D, false, true, false, collision, 0, 0},
        {kCollisionX3D, true, true, true, collision, 0, 1},
        {kSelection, true, false, false, pointer, 0, 0},
        {kSelection, true, false, false, collision, 1, 0},
        {kSelection, false, true, true, collision, 0, 0},
        {kSelection, true, true, true, pointer, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " collide " << c.collide << " select " << c.select
                                        << " proxy " << c.withProxy << " mode " << c.mode);
        GvNodeHandle node;
        // Points into the node created below, so it may be used only while the node handle holds
        // that node.
        GvSFNode* proxy = nullptr;
        if (c.kind == kCollision) {
            auto* group = new GvCollision;
            // The handle takes the node at once, so the raw pointer is needed only to set fields
            // of the concrete class.
            node.set(group);
            group->collide.setValue(c.collide);
            proxy = &group->proxy;
        } else if (c.kind == kCollisionX3D) {
            auto* group = new GvCollisionX3D;
            node.set(group);
            group->enabled.setValue(c.collide);
            proxy = &group->proxy;
        } else {
            auto* group = new GvSelection;
            node.set(group);
            group->select.setValue(c.select);
            group->collide.setValue(c.collide);
            proxy = &group->proxy;
        }
        auto& group = static_cast<GvGroup&>(*node);
        auto& child = static_cast<GroupProbe&>(*addProbe(group, "child", nullptr));
        // Held by its own handle and created in each case. Its counter can be read even when it is
        // not set as the proxy, and must then be zero.
        GvNodeHandle stand(new GroupProbe("proxy", nullptr));
        if (c.withProxy)
            proxy->setValue(stand.get());
        GRaySelectTraversal pick;
        pick.initStacks();
        // The mode has to be set before the walk, since it decides whether children, proxy or
        // neither are picked.
        pick.pickMode = c.mode;
        group.traverse(pick);
        EXPECT_EQ(child.picks, c.childPicks);
        EXPECT_EQ(static_cast<GroupProbe&>(*stand).picks, c.proxyPicks);
        EXPECT_EQ(pick.depth, 0);
    }
}

// Without parameters, or with a parameter for another keyword, the answer is null. Of two title
// parameters the earlier one wins, and the answer is the text after the equals sign.
TEST(GvAnchorTest, TitleComesFromTheFirstTitleParameter)
{
    GvNodeHandle node(new GvAnchor);
    auto& anchor = static_cast<GvAnchor&>(*node);
    EXPECT_EQ(anchor.title(), nullptr);
    anchor.parameter.appendWithoutTouch(GString(L"target=_blank"));
    EXPECT_EQ(anchor.title(), nullptr);
    anchor.parameter.appendWithoutTouch(GString(L"title=Home"));
    anchor.parameter.appendWithoutTouch(GString(L"title=Later"));
    // An ASSERT, because building a std::wstring from a null pointer is undefined behaviour.
    ASSERT_NE(anchor.title(), nullptr);
    EXPECT_EQ(std::wstring(anchor.title()), L"Home");
}

TEST(GvGroupTest, ConvertsToAnAnchorOrTransformHoldingTheSameChildren)
{
    GvNodeHandle node(new GvGroup);
    auto& group = static_cast<GvGroup&>(*node);
    for (const char* name : {"a", "b", "c"})
        addProbe(group, name, nullptr);
    for (const RTType type : {GvTransform::classType(), GvAnchor::classType()}) {
        GvNodeHandle made(group.asType(type, true));
        ASSERT_NE(made.get(), nullptr);
        EXPECT_EQ(made->getType(), type);
        auto& converted = static_cast<GvGroup&>(*made);
        ASSERT_EQ(converted.children.getCount(), 3);
        // The pointers themselves must be equal: the new group refers to the same child nodes and
        // does not copy them.
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(converted.children.get1Value(i), group.children.get1Value(i));
        Matrix matrix;
        // The matrix is checked only if the new node answers with one. A fresh conversion must not
        // move the children, so it has to be the identity.
        if (made->getMatrix(matrix)) {
            EXPECT_EQ(matrix.kind, Matrix::kIdentity);
        }
    }
    EXPECT_EQ(group.children.getCount(), 3);
    // Asking for the group's own class gives back the same node, and a class it cannot become
    // gives null. In both cases there is no new node to hold.
    EXPECT_EQ(group.asType(GvGroup::classType(), true), &group);
    EXPECT_EQ(group.asType(GvCollision::classType(), true), nullptr);
}

}  // namespace
