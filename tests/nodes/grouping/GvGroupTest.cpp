/*
 * Drives a group node through render, box and pick walks without a browser or a drawing device.
 * Small probe nodes stand in as children and count or record what reaches them, while thin
 * traversals hand visited nodes to one hook. A test builds a group, sets its declared box or
 * children, prepares the traversal's stacks and camera or ray where the walk needs them, then
 * compares the result of traverse with what the probes saw. Distinct return values tell a child's
 * answer from the group's own codes such as kCulled and kDepthLimit. Other tests call the child
 * and box methods directly and check the fields afterwards.
 */
#include "nodes/grouping/GvGroup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "traversal/GBBoxStack.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GvNode.h"

namespace {

// Render passes without a device: every node gets its render hook.
class DrawTraversal : public GRenderTraversal {
public:
    // The hook's result goes back unchanged, so the tests can expect a child's 7 or a group's
    // kCulled from traverse.
    int32_t visit(GNode& node) override { return node.doRender(*this); }
};

// Counts its draws and whether frustum tests were still on for it.
class DrawnNode : public GvNode {
    RT_DECLARE_TYPE(DrawnNode);

    int32_t doRender(GTraversal& traversal) override
    {
        ++draws;
        // Works only under a GRenderTraversal, because that is where viewCulling lives.
        cullingSeen = rtCast<GRenderTraversal>(&traversal)->viewCulling;
        // A value unlike the group's own codes, so a 7 from traverse shows that the child's result
        // was passed up.
        return 7;
    }

    int32_t draws = 0;
    bool cullingSeen = false;
};

RT_DEFINE_TYPE(DrawnNode, GvNode)

// Eye at the origin looking down -z, far plane at 10.
GCamera camera()
{
    // With the far plane at 10, a box centred at z -5 lies within the depth range and one at z -20
    // lies behind it.
    GCamera c;
    c.eye = {0.0f, 0.0f, 0.0f};
    c.target = {0.0f, 0.0f, -1.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.windowWidth = 2.0;
    c.windowHeight = 2.0;
    c.nearDistance = 0.01;
    c.farDistance = 10.0;
    return c;
}

// A group that already holds one counting child. Both handles are initialised before the
// constructor body runs, although they are declared below it, so the append finds live nodes.
struct GroupWithChild {
    GroupWithChild()
    {
        g().children.append(child.get());
    }
    // The static casts here and in c() hold because the handles are created with exactly these
    // types and are not reassigned.
    GvGroup& g() { return static_cast<GvGroup&>(*group); }
    DrawnNode& c() { return static_cast<DrawnNode&>(*child); }

    GvNodeHandle group{new GvGroup};
    GvNodeHandle child{new DrawnNode};
};

struct CullCase {
    const char* name;
    Point3<float> center;
    Point3<float> size;
    bool mirrored;
    int32_t result;
    int32_t draws;
    // Expected viewCulling as the child sees it. It is compared only in rows where the child is
    // drawn.
    bool cullingInside;
};

TEST(GvGroupTest, DeclaredBoxCullsAgainstTheViewFrustum)
{
    // The box at z -10 with size 2 spans z -9 to -11 and so crosses the far plane at 10: it is
    // drawn, and culling stays on for the children. A box wholly inside turns culling off below
    // it, since nothing in it can fall outside. Size -1 means no box, and size 0 is not tested
    // either, so both draw even at x 100.
    const CullCase cases[] = {
        {"wholly inside", {0, 0, -5}, {1, 1, 1}, false, 7, 1, false},
        {"outside one side plane", {100, 0, -5}, {1, 1, 1}, false, GvGroup::kCulled, 0, true},
        {"beyond the far plane", {0, 0, -20}, {1, 1, 1}, false, GvGroup::kCulled, 0, true},
        {"straddling the far plane", {0, 0, -10}, {2, 2, 2}, false, 7, 1, true},
        {"no declared box", {100, 0, -5}, {-1, -1, -1}, false, 7, 1, true},
        {"point box never culls", {100, 0, -5}, {0, 0, 0}, false, 7, 1, true},
        {"under a mirroring matrix", {100, 0, -5}, {1, 1, 1}, true, 7, 1, true},
    };
    for (const CullCase& test : cases) {
        SCOPED_TRACE(test.name);
        GroupWithChild world;
        world.g().bboxCenter.setValue(test.center.x, test.center.y, test.center.z);
        world.g().bboxSize.setValue(test.size.x, test.size.y, test.size.z);
        DrawTraversal traversal;
        // The stacks have to exist before the frustum is set and a matrix is pushed.
        traversal.initStacks();
        GCamera c = camera();
        traversal.setViewFrustum(&c, 0);
        if (test.mirrored) {
            Matrix mirror;
            // Mirroring moves the box from x 100 to x -100, which is still out of view. That the
            // child is drawn all the same shows that the test is skipped, not passed.
            mirror.scale(Point3<float>{-1.0f, 1.0f, 1.0f});
            traversal.pushMatrix(mirror);
        }
        EXPECT_EQ(world.group->traverse(traversal), test.result);
        EXPECT_EQ(world.c().draws, test.draws);
        // An undrawn child still has cullingSeen at its initial false, which would say nothing
        // about the traversal.
        if (test.draws > 0) {
            EXPECT_EQ(world.c().cullingSeen, test.cullingInside);
        }
        // Turned off only for the subtree.
        EXPECT_TRUE(traversal.viewCulling);
    }
}

TEST(GvGroupTest, OcclusionQueryOfTheDeclaredBox)
{
    struct Case {
        const char* name;
        int32_t samples;
        int32_t draws;
    };
    // Threshold 10: a query that cannot start counts as visible, equal to the threshold is visible.
    const Case cases[] = {{"queries unavailable", -1, 1}, {"at the threshold", 10, 1}, {"one below", 9, 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GroupWithChild world;
        // This box passes the frustum test, so the occlusion query alone decides whether the child
        // is drawn.
        world.g().bboxCenter.setValue(0, 0, -5);
        world.g().bboxSize.setValue(1, 1, 1);
        RecordingRenderState state;
        state.answerQueries = true;
        // The sample count the recording state answers with; -1 plays the query that cannot start.
        state.querySamples = test.samples;
        GglRenderTraversal traversal(&state);
        traversal.initStacks();
        GCamera c = camera();
        traversal.setViewFrustum(&c, 0);
        traversal.occlusionCulling = true;
        traversal.occlusionVisiblePixels = 10;
        const int32_t result = world.group->traverse(traversal);
        EXPECT_EQ(world.c().draws, test.draws);
        EXPECT_EQ(result, test.draws > 0 ? 7 : GvGroup::kCulled);
        // Without a query no box is drawn, so there is nothing to count. DrawnNode issues no
        // drawing calls itself, so the six polygons come from the box.
        if (test.samples >= 0) {
            // Wholly in view: drawn with face culling, all six faces.
            EXPECT_TRUE(state.cullFaces);
            EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "drawPolygon"), 6);
        }
    }
}

TEST(GvGroupTest, HooksStopAtTheLevelLimit)
{
    GroupWithChild world;
    DrawTraversal render;
    render.initStacks();
    // Setting the depth by hand reaches the limit without nesting that many groups.
    render.depth = render.maxDepth;
    EXPECT_EQ(world.group->traverse(render), GvGroup::kDepthLimit);

    GBBoxTraversal boxes;
    boxes.initStacks();
    boxes.depth = boxes.maxDepth;
    // The box walk has to stop at the same limit with the same code as the render walk.
    EXPECT_EQ(world.group->traverse(boxes), GvGroup::kDepthLimit);
    EXPECT_EQ(world.c().draws, 0);
}

TEST(GvGroupTest, RemoveChildrenWithItsOwnChildrenEmptiesTheGroup)
{
    GvNodeHandle group(new GvGroup);
    auto& g = static_cast<GvGroup&>(*group);
    GvNodeHandle a(new DrawnNode), b(new DrawnNode), c(new DrawnNode), d(new DrawnNode);
    for (GvNode* node : {a.get(), b.get(), c.get(), d.get()})
        g.children.append(node);
    // The argument is the very list being shortened. A plain loop by index would skip nodes: once
    // a is removed, b moves to index 0 and index 1 already names c.
    g.removeChildrenHandler(&g.children);
    EXPECT_EQ(g.children.getCount(), 0);

    // The local handles keep the nodes alive after the group has let go of them, so they can be
    // appended again.
    for (GvNode* node : {a.get(), b.get(), c.get()})
        g.children.append(node);
    GvMFNode some;
    some.append(a.get());
    some.append(c.get());
    // This node is not in the group at this point, and asking for its removal must change nothing.
    // Of a, b and c only b is left.
    some.append(d.get());
    g.removeChildrenHandler(&some);
    ASSERT_EQ(g.children.getCount(), 1);
    EXPECT_EQ(g.children.get1Value(0), b.get());
}

TEST(GvGroupTest, BoundedObjectBoxes)
{
    GvNodeHandle group(new GvGroup);
    auto& g = static_cast<GvGroup&>(*group);
    BBox box;
    // The cast to the const base picks the GvBoundedObject overload, while the later call on g
    // goes through the group's own. With no declared box the base returns false and leaves the box
    // empty.
    EXPECT_FALSE(static_cast<const GvBoundedObject&>(g).getBBox(box));
    EXPECT_TRUE(box.isEmpty());

    BBox declared;
    declared.minimum = Point3<float>{0, 0, 0};
    declared.maximum = Point3<float>{2, 4, 6};
    // Corners are stored as centre and size: (0, 0, 0) to (2, 4, 6) becomes centre (1, 2, 3) and
    // size (2, 4, 6). Reading back gives 2 + 2 = 4 for the upper y and 3 - 3 = 0 for the lower z.
    g.setBBox(declared);
    EXPECT_TRUE(static_cast<const GvBoundedObject&>(g).getBBox(box));
    EXPECT_EQ(box.maximum.y, 4.0f);
    EXPECT_TRUE(g.getBBox(box));
    EXPECT_EQ(box.minimum.z, 0.0f);

    // An empty box withdraws the declaration: the size returns to -1, which is also the field's
    // default.
    g.setBBox(BBox());
    EXPECT_EQ(g.bboxSize.getValue().x, -1.0f);
    EXPECT_TRUE(g.bboxSize.isDefault());
}

}  // namespace

namespace {

class RaySelectTraversal : public GTraversal {
public:
    // Derives from the plain GTraversal and carries no ray, so the sensor test depends on the push
    // alone.
    int32_t visit(GNode& node) override { return node.doRaySelect(*this); }
};

// Counts the pushes the groups make.
class PushedSensor : public GvGeometrySensor {
    RT_DECLARE_TYPE(PushedSensor);

    int32_t pushSensor(GTraversal&, GvNode& group) override
    {
        // Kept so the test can check that the group passes itself and not the sensor or some other
        // node.
        pushedBy = &group;
        return ++pushes;
    }

    int32_t pushes = 0;
    GvNode* pushedBy = nullptr;
};

RT_DEFINE_TYPE(PushedSensor, GvGeometrySensor)

TEST(GvGroupTest, RaySelectPushesTheSensorsAmongTheChildren)
{
    GroupWithChild world;
    GvNodeHandle sensor(new PushedSensor);
    auto& pushed = static_cast<PushedSensor&>(*sensor);
    RaySelectTraversal traversal;
    // The sensor is not a child yet. This walk makes the group scan a list without sensors, so a
    // result remembered from it would be out of date below.
    world.group->traverse(traversal);
    EXPECT_EQ(pushed.pushes, 0);

    // Added after a first scan: the change of children makes the group look again.
    GvMFNode added;
    added.append(sensor.get());
    world.g().addChildrenHandler(&added);
    world.group->traverse(traversal);
    EXPECT_EQ(pushed.pushes, 1);
    EXPECT_EQ(pushed.pushedBy, world.group.get());

    // A nonzero value suppresses the push although the sensor is still a child, so the count stays
    // at 1 from the walk before.
    traversal.noSensorPush = 1;
    world.group->traverse(traversal);
    EXPECT_EQ(pushed.pushes, 1);
}

}  // namespace

namespace {

TEST(GvGroupTest, DeclaredBoxFieldsAreExposed)
{
    GvNodeHandle group(new GvGroup);
    const GvFieldTable& table = *group->getFieldTable();
    // An exposed field x answers to set_x and x_changed, so both directions are looked up. A found
    // event has an index of 0 or more.
    for (const wchar_t* name : {L"set_bboxSize", L"set_bboxCenter", L"addChildren", L"removeChildren"})
        EXPECT_GE(table.findEventIn(name, false), 0);
    EXPECT_GE(table.findEventOut(L"bboxSize_changed", false), 0);
}

}  // namespace

namespace {

TEST(GvGroupTest, AddChildKeepsRepeatsAndAddChildrenDoesNot)
{
    GvNodeHandle group(new GvGroup);
    auto& g = static_cast<GvGroup&>(*group);
    GvNodeHandle a(new DrawnNode);
    EXPECT_TRUE(g.addChild(a.get()));
    // The same node twice is accepted here and takes two places in the list.
    EXPECT_TRUE(g.addChild(a.get()));
    EXPECT_EQ(g.children.getCount(), 2);

    GvMFNode again;
    again.append(a.get());
    // The event skips a node that is already a child, so the count stays at 2.
    g.addChildrenHandler(&again);
    EXPECT_EQ(g.children.getCount(), 2);
}

}  // namespace

namespace {

// A DirectionalLight that records the level it is drawn at and how often its sibling was drawn before it.
class ScopedLight : public GvDirectionalLight {
    RT_DECLARE_TYPE(ScopedLight);

    int32_t doRender(GTraversal& traversal) override
    {
        drawnAtDepth = traversal.depth;
        // The sibling has to be set before the first draw, as it is read without a test.
        siblingDrawsBefore = sibling->draws;
        // Differs from the sibling's 7, so the test can tell that the light's result does not
        // become the group's.
        return 3;
    }

    const DrawnNode* sibling = nullptr;
    // No walk starts below depth 0, so -1 here means not drawn yet.
    int32_t drawnAtDepth = -1;
    int32_t siblingDrawsBefore = -1;
};

RT_DEFINE_TYPE(ScopedLight, GvDirectionalLight)

TEST(GvGroupTest, ALightChildIsDrawnFirstAtALevelOfItsOwnAndChildrenKeepTheirOrder)
{
    GroupWithChild world;
    GvNodeHandle light(new ScopedLight);
    static_cast<ScopedLight&>(*light).sibling = &world.c();
    // Appended after the sibling, so list order alone would draw the light second.
    world.g().children.append(light.get());
    DrawTraversal traversal;
    traversal.initStacks();
    // The sibling has been drawn 0 times before the light in the first frame and once in the
    // second. Drawn in list order, the light would see 1 and 2 instead.
    for (int32_t frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(world.group->traverse(traversal), 7);
        EXPECT_EQ(static_cast<ScopedLight&>(*light).siblingDrawsBefore, frame);
    }
    ASSERT_EQ(world.g().children.getCount(), 2);
    EXPECT_EQ(world.g().children.get1Value(1), light.get());
    // The walk starts at depth 0, so 1 is the light's own level. The depth must be back at 0 after
    // the walk, or later siblings and frames would run a level too deep.
    EXPECT_EQ(static_cast<ScopedLight&>(*light).drawnAtDepth, 1);
    EXPECT_EQ(world.c().draws, 2);
    EXPECT_EQ(traversal.depth, 0);
}

}  // namespace

namespace {

// Reports a hit at its declared place whenever a pick reaches it.
class HitProbe : public GvNode {
    RT_DECLARE_TYPE(HitProbe);

    int32_t doRaySelect(GTraversal& traversal) override
    {
        // Needs a GRaySelectTraversal, as the cast is static. The place 0.9 lies well behind the
        // 0.45 at which the ray enters the centred box, so the two kinds of hit cannot be
        // confused.
        static_cast<GRaySelectTraversal&>(traversal).addHit(this, 0.9f);
        return 1;
    }
};

RT_DEFINE_TYPE(HitProbe, GvNode)

TEST(GvGroupTest, PickingByDeclaredBox)
{
    struct Case {
        const char* name;
        Point3<float> center;
        Point3<float> size;
        int32_t mode;
        // 0 when the group's box takes the hit, 1 when the probe's own result comes through,
        // kCulled when the ray misses the box.
        int32_t result;
        bool groupHit;  // else the child's hit, when the result is not -4
    };
    // The ray runs from (0, 0, 10) to (0, 0, -10).
    const Case cases[] = {
        {"box mode: the group alone", {0, 0, 0}, {2, 2, 2}, GRaySelectTraversal::kPickDeclaredBoxes, 0, true},
        {"box mode without a box visits the children", {0, 0, 0}, {-1, -1, -1},
         GRaySelectTraversal::kPickDeclaredBoxes, 1, false},
        {"pointer mode visits the children", {0, 0, 0}, {2, 2, 2}, GRaySelectTraversal::kPickPointer, 1, false},
        {"box beside the ray", {5, 0, 0}, {2, 2, 2}, GRaySelectTraversal::kPickPointer, GvGroup::kCulled, false},
        {"box beside the ray, box mode", {5, 0, 0}, {2, 2, 2}, GRaySelectTraversal::kPickDeclaredBoxes,
         GvGroup::kCulled, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GvNodeHandle group(new GvGroup);
        auto& g = static_cast<GvGroup&>(*group);
        g.bboxCenter.setValue(test.center);
        g.bboxSize.setValue(test.size);
        GvNodeHandle child(new HitProbe);
        g.children.append(child.get());
        GRaySelectTraversal picker;
        picker.initStacks();
        picker.setRay({0, 0, 10}, {0, 0, -10});
        picker.pickMode = test.mode;

        EXPECT_EQ(group->traverse(picker), test.result);
        // The level has to be restored on the culled path as well as after a visit to the child.
        EXPECT_EQ(picker.depth, 0);
        if (test.result == GvGroup::kCulled) {
            EXPECT_TRUE(picker.hits.empty());
            continue;
        }
        ASSERT_EQ(picker.hits.size(), 1u);
        if (test.groupHit) {
            // Where the ray enters the box: z 1 of the way from 10 to -10.
            EXPECT_EQ(picker.hits[0].node, group.get());
            // The box's front face is at z 1 and the ray is 20 long, so the entry is at (10 - 1) /
            // 20 = 0.45 of it.
            EXPECT_NEAR(picker.hits[0].distance, 0.45f, 1e-6f);
            EXPECT_TRUE(picker.hits[0].path.empty());
        } else {
            EXPECT_EQ(picker.hits[0].node, child.get());
            // The path holds the nodes above the hit one: the group for the child's hit, and
            // nothing when the group itself, the root of this walk, is hit.
            ASSERT_EQ(picker.hits[0].path.size(), 1u);
            EXPECT_EQ(picker.hits[0].path[0], group.get());
        }
    }
}

TEST(GvGroupTest, AddChildMakesAMetadataNodeTheGroupsMetadata)
{
    GvNodeHandle group(new GvGroup);
    auto& g = static_cast<GvGroup&>(*group);
    GvNodeHandle info(new GvMetadataString);
    // Metadata goes into its own field and takes no place among the children, yet the call still
    // reports success.
    EXPECT_TRUE(g.addChild(info.get()));
    EXPECT_EQ(g.metadata.getValue(), info.get());
    EXPECT_EQ(g.children.getCount(), 0);
    // A null node is accepted and counted, so code that walks the children can meet an empty
    // entry.
    EXPECT_TRUE(g.addChild(nullptr));
    EXPECT_EQ(g.children.getCount(), 1);
}

}  // namespace

namespace {

TEST(GvGroupTest, BoxWalkReportsAChangedGroupOnce)
{
    GroupWithChild world;
    // Each call uses a fresh traversal, so whatever is remembered between two walks is held by the
    // nodes.
    auto changedAfterWalk = [&world] {
        GBBoxTraversal boxes;
        boxes.initStacks();
        // Going down one level by hand puts an element above the group, where the group's change
        // can be collected.
        ++boxes.depth;
        GBBoxStack* outer = boxes.pushBBoxElement();
        world.group->traverse(boxes);
        // Read before popAttributes undoes the push that outer points to.
        const bool changed = outer != nullptr && outer->changing != 0;
        boxes.popAttributes();
        return changed;
    };
    EXPECT_TRUE(changedAfterWalk());
    EXPECT_FALSE(changedAfterWalk());
    // Setting the field is enough to count as a change, even though the size still declares no
    // box.
    world.g().bboxCenter.setValue(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(changedAfterWalk());
    EXPECT_FALSE(changedAfterWalk());
}

}  // namespace
