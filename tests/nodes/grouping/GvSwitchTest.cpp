/*
 * Checks which children a Switch lets through in render, pick and box walks, for the VRML97 and
 * the X3D class alike. SwitchWithThree hides the difference between the two classes behind list()
 * and choose(), so most tests run the same steps on both. SwitchProbe children count the visits
 * that reach them and report boxes at different x positions, which shows which child was measured.
 * The remaining tests cover light scoping, a scene loop and reading a Switch from a world text.
 */
#include "nodes/grouping/GvSwitch.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/BBox.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvSwitchX3D.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "support/WorldPlayer.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGvBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderTraversal.h"

namespace {

// Render passes without a device: every node gets its render hook.
class SwitchRenderWalk : public GRenderTraversal {
public:
    int32_t visit(GNode& node) override { return node.doRender(*this); }
};

// Counts the visits of every hook and, in box walks, adds a unit box about x.
class SwitchProbe : public GvNode {
    RT_DECLARE_TYPE(SwitchProbe);

    explicit SwitchProbe(float x = 0.0f) : x_(x) {}

    int32_t doBBox(GTraversal& traversal) override
    {
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
            boxes->addCenterSizeBox({x_, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
        // Box walks go on to the generic hook, so they are counted like the render and pick walks.
        return doGeneric(traversal);
    }
    // The render and pick hooks are not overridden here, and the tests see their visits arrive in
    // this counter.
    int32_t doGeneric(GTraversal&) override
    {
        ++visits;
        return 7;
    }

    int32_t visits = 0;

private:
    float x_;
};

RT_DEFINE_TYPE(SwitchProbe, GvNode)

// One Switch of either class over three probes at x = 0, 10 and 20.
struct SwitchWithThree {
    // The cast gives both arms of the conditional a common type, since two unrelated pointer types
    // would not compile.
    explicit SwitchWithThree(bool x3d) : node(x3d ? static_cast<GvNode*>(new GvSwitchX3D) : new GvSwitch)
    {
        for (int32_t i = 0; i < 3; ++i) {
            // The probes have handles of their own besides the Switch's list, so they survive
            // removeAll and their counters stay readable.
            probes[i].set(new SwitchProbe(10.0f * static_cast<float>(i)));
            list().append(probes[i].get());
        }
    }
    // The X3D class keeps its nodes in children and the VRML97 class in choice. A null rtCast
    // means the node is the VRML97 one.
    GvMFNode& list()
    {
        if (auto* x3d = rtCast<GvSwitchX3D>(node.get()))
            return x3d->children;
        return static_cast<GvSwitch&>(*node).choice;
    }
    void choose(int32_t which)
    {
        if (auto* x3d = rtCast<GvSwitchX3D>(node.get()))
            x3d->whichChoice.setValue(which);
        else
            static_cast<GvSwitch&>(*node).whichChoice.setValue(which);
    }
    std::vector<int32_t> visits() const
    {
        std::vector<int32_t> out;
        for (const GvNodeHandle& probe : probes)
            out.push_back(static_cast<SwitchProbe&>(*probe).visits);
        return out;
    }

    GvNodeHandle node;
    GvNodeHandle probes[3];
};

// whichChoice counts from 0, so 1 shows the second child and 3, one past the last index, shows
// none. Of the negative values only -3 shows every child; -1 and -2 show none.
TEST(GvSwitchTest, WhichChoiceShowsNoneOneOrEveryChild)
{
    struct Case {
        const char* name;
        int32_t which;
        std::vector<int32_t> visits;
    };
    const Case cases[] = {
        {"none", -1, {0, 0, 0}},           {"second", 1, {0, 1, 0}},
        {"every child", -3, {1, 1, 1}},    {"the child count", 3, {0, 0, 0}},
        {"another negative", -2, {0, 0, 0}},
    };
    for (const bool x3d : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(x3d ? "X3D " : "VRML97 ") + c.name);
            const std::vector<int32_t>& expected = c.visits;
            SwitchWithThree s(x3d);
            s.choose(c.which);
            SwitchRenderWalk render;
            render.initStacks();
            s.node->traverse(render);
            EXPECT_EQ(s.visits(), expected) << "drawn";

            // Visits add up over a probe's life, so the pick walk gets a Switch and probes of its
            // own.
            SwitchWithThree picked(x3d);
            picked.choose(c.which);
            GRaySelectTraversal pick;
            pick.initStacks();
            picked.node->traverse(pick);
            EXPECT_EQ(picked.visits(), expected) << "picked";
        }
    }
}

TEST(GvSwitchTest, BoxesIncludeEveryChoiceOnlyWhenAllReferencesAreWalked)
{
    for (const bool x3d : {false, true}) {
        SCOPED_TRACE(x3d ? "X3D" : "VRML97");
        SwitchWithThree s(x3d);
        s.choose(0);
        BBox every;
        ASSERT_TRUE(GGvBBoxTraversal::nodeBBox(*s.node, nullptr, nullptr, nullptr, every));
        // Child 0 is chosen, yet the box reaches the probe at x 20, whose half width of 0.5 gives
        // 20.5.
        EXPECT_FLOAT_EQ(every.maximum.x, 20.5f);
        // Without walking every reference the VRML97 Switch measures its choice, the X3D one every child.
        BBox walked;
        ASSERT_TRUE(GGvBBoxTraversal::declaredBBox(*s.node, nullptr, walked));
        // The chosen probe alone sits at x 0 and ends at 0.5.
        EXPECT_FLOAT_EQ(walked.maximum.x, x3d ? 20.5f : 0.5f);
    }
}

// The Switch shows nothing at first, so the group has no light flag. Once the light is chosen, the
// group is scanned again by hand before its flags are read.
TEST(GvSwitchTest, AGroupScopesTheDirectionalLightItsSwitchShows)
{
    GvNodeHandle group(new GvGroup);
    GvNodeHandle chooser(new GvSwitch);
    auto& s = static_cast<GvSwitch&>(*chooser);
    s.choice.append(new GvDirectionalLight);
    static_cast<GvGroup&>(*group).children.append(chooser.get());
    EXPECT_EQ(static_cast<GvGroup&>(*group).groupFlags() & GvGroup::kHasLight, 0);
    s.whichChoice.setValue(0);
    static_cast<GvGroup&>(*group).scanChildren();
    EXPECT_NE(static_cast<GvGroup&>(*group).groupFlags() & GvGroup::kHasLight, 0);
}

TEST(GvSwitchTest, ASwitchHoldingItsAncestorEndsAtTheLevelLimit)
{
    for (const bool x3d : {false, true}) {
        SCOPED_TRACE(x3d ? "X3D" : "VRML97");
        GvNodeHandle top(new GvTransform);
        auto& transform = static_cast<GvTransform&>(*top);
        transform.translation.setValue(0.0f, 0.0f, 1.0f);
        SwitchWithThree s(x3d);
        s.list().removeAll();
        s.list().append(top.get());
        s.choose(0);
        // Closes the loop: the transform holds the Switch and the Switch holds the transform. The
        // walk can end only at the level limit.
        transform.children.append(s.node.get());
        SwitchRenderWalk render;
        render.initStacks();
        // -1 is the answer for reaching the limit, passed up through all the levels. The depth
        // check that follows shows that each of them was closed on the way back.
        EXPECT_EQ(top->traverse(render), -1);
        EXPECT_EQ(render.depth, 0);
        // The loop goes, so the nodes can.
        transform.children.removeAll();
    }
}

class SwitchWorld : public testsupport::WorldPlayer {};

TEST_F(SwitchWorld, AVrml97SwitchReadsChildrenIntoChoice)
{
    // The text uses the field name children on a VRML97 Switch, and both groups must arrive in
    // choice. whichChoice 1 then makes B, the second one, the effective node.
    ASSERT_TRUE(load("DEF S Switch { whichChoice 1 children [ Group { } DEF B Group { } ] }\n"));
    auto* s = named<GvSwitch>(L"S");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->choice.getCount(), 2);
    EXPECT_EQ(s->getEffectiveNode(false), named(L"B"));
}

}  // namespace
