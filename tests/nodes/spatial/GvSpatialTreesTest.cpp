/*
 * Builds plane, quadrant and octant trees over small probe nodes and checks their shape, their
 * drawing order and how a build is stopped. A probe gives its box when a tree is built and writes
 * its name to a shared log when it is drawn, so one draw through a rig yields both a tree to
 * inspect and an order to compare. The rig's eye and order mode have to be set before that draw.
 * The grouping nodes make their tree during a draw, which is why the tests draw first and look at
 * the tree field afterwards. Large plans are checked on the builder directly, without nodes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nodes/spatial/GBspBuildItem.h"
#include "nodes/spatial/GBspBuilder.h"
#include "nodes/spatial/GvBspGroup.h"
#include "nodes/spatial/GvBspTree.h"
#include "nodes/spatial/GvOctTree.h"
#include "nodes/spatial/GvQuadTree.h"
#include "nodes/spatial/GvTreeGroup.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// Logs its draws by name; in box walks adds its box (none when size x is negative).
class TreeProbe : public GvNode {
    RT_DECLARE_TYPE(TreeProbe);

    // The log is borrowed and has to outlive the draws. Tests that look only at the structure pass
    // null for it.
    TreeProbe(std::string name, std::vector<std::string>* log, Point3<float> centre = {0, 0, 0},
              Point3<float> size = {1, 1, 1})
        : name_(std::move(name)), log_(log), centre_(centre), size_(size)
    {
    }

    int32_t doRender(GTraversal&) override
    {
        if (log_ != nullptr)
            log_->push_back(name_);
        // The answer travels up through the tree that draws the probe, so a test can let a chosen
        // part ask for the end of the walk.
        return answer;
    }
    int32_t doBBox(GTraversal& traversal) override
    {
        // Only x of the size is looked at, so a size of zero still adds a box, while -1 makes a
        // child the builder cannot place by its box.
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal); boxes != nullptr && size_.x >= 0.0f)
            boxes->addCenterSizeBox(centre_, size_);
        return 1;
    }

    // 7 differs from the 0 that an empty group answers, which shows that a child's own answer came
    // through.
    int32_t answer = 7;

private:
    std::string name_;
    std::vector<std::string>* log_;
    Point3<float> centre_;
    Point3<float> size_;
};

RT_DEFINE_ABSTRACT_TYPE(TreeProbe, GvNode)

struct TreeRig {
    explicit TreeRig(int32_t mode, Point3<float> eye = {0, 0, 0})
    {
        traversal.initStacks();
        // Mode 0 draws in stored order, mode 1 draws the viewer's side of a plane last, and mode 2
        // draws it first.
        traversal.bspOrderMode = mode;
        traversal.eye = eye;
    }
    int32_t draw(GvNode& node) { return node.traverse(traversal); }

    RecordingRenderState state;
    GglRenderTraversal traversal{&state};
};

TreeProbe* probe(const char* name, std::vector<std::string>* log, Point3<float> centre = {0, 0, 0},
                 Point3<float> size = {1, 1, 1})
{
    // The pointer comes without a handle, so the caller has to put the probe into a field or a
    // children list that keeps it.
    return new TreeProbe(name, log, centre, size);
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// The plane x = 0 with one probe in each part.
GvNodeHandle splitAtZero(std::vector<std::string>* log, TreeProbe** parts = nullptr)
{
    GvNodeHandle made(new GvBspTree);
    auto& tree = static_cast<GvBspTree&>(*made);
    // Normal (1, 0, 0) with distance 0. The front part belongs to the negative side, x below 0,
    // and the back part to the positive side, which is the reverse of what the names suggest.
    tree.plane.setValue(1, 0, 0, 0);
    TreeProbe* front = probe("front", log);
    TreeProbe* overlap = probe("overlap", log);
    TreeProbe* back = probe("back", log);
    tree.front.setValue(front);
    tree.overlap.setValue(overlap);
    tree.back.setValue(back);
    // The order in the array is front, overlap, back. The pointers are good only while the
    // returned handle keeps the tree.
    if (parts != nullptr) {
        parts[0] = front;
        parts[1] = overlap;
        parts[2] = back;
    }
    return made;
}

TEST(GvBspTreeTest, TheOrderFollowsTheModeAndTheViewersSide)
{
    struct Case {
        int32_t mode;
        float eyeX;
        const char* order;
    };
    // An eye at x = -5 gives -5 in the plane equation, which is front's side: mode 1 then ends
    // with front and mode 2 begins with it. At x = 5 the two swap. The overlap part stays in the
    // middle in each case.
    const Case cases[] = {
        {0, -5, "front overlap back"}, {0, 5, "front overlap back"}, {1, -5, "back overlap front"},
        {1, 5, "front overlap back"},  {2, -5, "front overlap back"}, {2, 5, "back overlap front"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " eye x " + std::to_string(c.eyeX));
        std::vector<std::string> log;
        // A new tree and log for each case, so that no names from an earlier draw are compared.
        GvNodeHandle tree = splitAtZero(&log);
        TreeRig rig(c.mode, {c.eyeX, 0, 0});
        rig.draw(*tree);
        EXPECT_EQ(joined(log), c.order);
    }
}

TEST(GvBspTreeTest, AStopFromASubtreeEndsTheWalk)
{
    // The stop is given to the part that is drawn first, so a single log entry proves that both
    // later parts were skipped.
    for (const int32_t mode : {1, 2}) {
        std::vector<std::string> log;
        TreeProbe* parts[3] = {};
        GvNodeHandle tree = splitAtZero(&log, parts);
        // The viewer on the negative side: mode 1 starts with back, mode 2 with front.
        (mode == 1 ? parts[2] : parts[0])->answer = GvBspTree::kStopWalk;
        TreeRig rig(mode, {-5, 0, 0});
        EXPECT_EQ(rig.draw(*tree), GvBspTree::kStopWalk);
        EXPECT_EQ(log.size(), 1u) << joined(log);
    }
    // Stored order looks at no answer and gives back's.
    std::vector<std::string> log;
    TreeProbe* parts[3] = {};
    GvNodeHandle tree = splitAtZero(&log, parts);
    parts[0]->answer = GvBspTree::kStopWalk;
    // 5 differs from front's stop and from the 7 of the overlap part, so the result can only be
    // back's answer.
    parts[2]->answer = 5;
    TreeRig rig(0, {-5, 0, 0});
    EXPECT_EQ(rig.draw(*tree), 5);
    EXPECT_EQ(log.size(), 3u);
}

TEST(GvBspGroupTest, NoChildDrawsNothingAndOneChildDrawsItself)
{
    std::vector<std::string> log;
    GvNodeHandle group(new GvBspGroup);
    auto& bsp = static_cast<GvBspGroup&>(*group);
    TreeRig rig(2);
    // This draw also makes the group look at its empty list once, before a child is added.
    EXPECT_EQ(rig.draw(bsp), 0);
    EXPECT_EQ(bsp.bspTree.getValue(), nullptr);

    TreeProbe* only = probe("only", &log);
    bsp.children.append(only);
    // The list has already been used by a draw, so it is marked as changed before the next draw is
    // to build from it.
    bsp.children.touch();
    EXPECT_EQ(rig.draw(bsp), 7);
    // A single child becomes the tree itself, with no node around it, and so its 7 is the answer
    // of the whole group.
    EXPECT_EQ(bsp.bspTree.getValue(), only);
    EXPECT_EQ(joined(log), "only");
}

TEST(GvBspGroupTest, TwoSeparateBoxesSplitAtTheMiddleOfTheGap)
{
    std::vector<std::string> log;
    GvNodeHandle group(new GvBspGroup);
    auto& bsp = static_cast<GvBspGroup&>(*group);
    // The boxes have size 1, so they cover x from -0.5 to 0.5 and from 2.5 to 3.5. The gap between
    // 0.5 and 2.5 has its middle at 1.5, which makes the plane x - 1.5 = 0. The left centre gives
    // -1.5 and goes to front, the right one gives 1.5 and goes to back.
    TreeProbe* left = probe("left", &log, {0, 0, 0});
    TreeProbe* right = probe("right", &log, {3, 0, 0});
    bsp.children.append(left);
    bsp.children.append(right);
    TreeRig rig(2, {10, 0, 0});
    rig.draw(bsp);

    auto* tree = rtCast<GvBspTree>(bsp.bspTree.getValue());
    ASSERT_NE(tree, nullptr);
    const Plane plane = tree->splittingPlane();
    EXPECT_FLOAT_EQ(plane.normal.x, 1.0f);
    EXPECT_FLOAT_EQ(plane.normal.y, 0.0f);
    EXPECT_FLOAT_EQ(plane.normal.z, 0.0f);
    EXPECT_FLOAT_EQ(plane.d, -1.5f);
    EXPECT_EQ(tree->front.getValue(), left);
    EXPECT_EQ(tree->back.getValue(), right);
    EXPECT_EQ(tree->overlap.getValue(), nullptr);
    // A null value alone would not show whether the builder wrote the field. An empty part has to
    // be left at its default, while a filled one counts as set.
    EXPECT_TRUE(tree->overlap.isDefault());
    EXPECT_FALSE(tree->front.isDefault());
    // The viewer beyond x = 1.5 sees the right box's side first.
    EXPECT_EQ(joined(log), "right left");
}

// A session that ends stops the build of a large tree: the builder looks at the request between classified
// items and adds nothing more, and a group's tree is not made at all.
TEST(GvBspGroupTest, ALargeBuildEndsAtTheStopRequest)
{
    std::vector<std::unique_ptr<GBspBuildItem>> items;
    std::vector<int32_t> list;
    GvNodeHandle group(new GvBspGroup);
    auto& bsp = static_cast<GvBspGroup&>(*group);
    for (int32_t i = 0; i < 2000; ++i) {
        // A grid of 40 columns and 50 rows with steps of 3: i = 83 is column 3, row 2, at (9, 6,
        // 0). The items use the point as the low corner of their unit box and the probes use it as
        // the centre. Both leave gaps of 2, so planes without crossing boxes exist.
        const Point3<float> centre{static_cast<float>(3 * (i % 40)), static_cast<float>(3 * (i / 40)), 0.0f};
        BBox box;
        box.extendByPoint(centre);
        box.extendByPoint(centre + Point3<float>{1, 1, 1});
        items.push_back(std::make_unique<GBspBuildItem>(box, i));
        // The builder works on positions in items, so the list holds the same numbers that the
        // items were made with.
        list.push_back(i);
        bsp.children.append(probe("p", nullptr, centre));
    }
    RecordingBrowserServices browser;
    // The same input is built once without the request and once with it, so a missing tree in the
    // second round can only come from the request.
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping);
        std::atomic<bool> stop{stopping};
        GTreePlan plan;
        int32_t depth = 0;
        GBspBuilder builder(items, nullptr, plan, depth, &stop);
        builder.build(list, Plane{{0.0f, 0.0f, 0.0f}, 0.0f});
        EXPECT_EQ(builder.stopped(), stopping);

        browser.scriptStop.store(stopping);
        // The node build gets its request from the browser's scriptStop and not from the local
        // flag. It has to give a tree when that is clear and null when it is set.
        EXPECT_EQ(GBspBuilder::buildFromChildren(bsp.children, &browser).get() == nullptr, stopping);
    }
}

// The plan entries under entry: each item once, each group small, each item on its subtree's side of every
// plane above it; the deepest level.
int32_t checkPlan(const GTreePlan& plan, int32_t entry, const std::vector<std::unique_ptr<GBspBuildItem>>& items,
                  std::vector<const Plane*>& behind, std::vector<const Plane*>& inFront, std::vector<int32_t>& seen)
{
    // A negative entry is an empty side of a plane. It holds no item and adds no level.
    if (entry < 0)
        return 0;
    // The vectors keep addresses of planes inside the plan, so the plan must not grow during the
    // walk.
    const GTreePlanNode& node = plan.at(entry);
    // Tests one item against each plane that is in force at this leaf. An item that crosses a
    // plane fails here as well, since it is on neither side.
    const auto sides = [&](int32_t item) {
        for (const Plane* plane : behind)
            EXPECT_EQ(items[size_t(item)]->classify(*plane, nullptr), kSideBehind) << item;
        for (const Plane* plane : inFront)
            EXPECT_EQ(items[size_t(item)]->classify(*plane, nullptr), kSideFront) << item;
        // Counting instead of marking lets the caller find an item that is missing, with 0, as
        // well as one that was placed twice, with 2.
        ++seen[size_t(item)];
    };
    switch (node.kind) {
    case GTreePlanNode::kItem: sides(node.item); return 1;
    case GTreePlanNode::kGroup:
        EXPECT_LE(node.items.size(), size_t(GBspBuilder::kSearchLimit));
        for (const int32_t item : node.items)
            sides(item);
        return 1;
    case GTreePlanNode::kBspTree: {
        // What crosses the plane is only bound by the planes below it.
        std::vector<const Plane*> overlapBehind;
        std::vector<const Plane*> overlapInFront;
        int32_t deepest = checkPlan(plan, node.overlap, items, overlapBehind, overlapInFront, seen);
        // The front subtree holds what classify calls behind, and the back subtree what it calls
        // in front, so the plane goes into the list that seems to have the opposite name.
        behind.push_back(&node.plane);
        deepest = std::max(deepest, checkPlan(plan, node.front, items, behind, inFront, seen));
        // The lists are shared by the whole recursion. Each plane is taken out again before the
        // other side is walked, and the caller gets both lists back as they were.
        behind.pop_back();
        inFront.push_back(&node.plane);
        deepest = std::max(deepest, checkPlan(plan, node.back, items, behind, inFront, seen));
        inFront.pop_back();
        // The plane's own node adds one level to the deepest of its three parts: two single items
        // under one plane give 2.
        return deepest + 1;
    }
    default: ADD_FAILURE() << "kind " << int(node.kind); return 0;
    }
}

// Many separate boxes are halved at their centres, level by level: a tree of logarithmic depth whose
// leaves are small, where the search for the best plane alone took quadratic time and ended in one group
// of most of the items at its depth limit.
TEST(GvBspGroupTest, ManyBoxesMakeABalancedTree)
{
    // One row puts all boxes on a line along x, and 50 rows make 400 columns, where x and y both
    // offer planes.
    for (const int32_t rows : {1, 50}) {
        SCOPED_TRACE(rows);
        constexpr int32_t kItems = 20000;
        std::vector<std::unique_ptr<GBspBuildItem>> items;
        std::vector<int32_t> list;
        for (int32_t i = 0; i < kItems; ++i) {
            // With 50 rows, i = 123 is column 2, row 23, with its low corner at (6, 69, 0). Steps
            // of 3 leave gaps of 2 in x and y, while z only varies from 0 to 2.
            const Point3<float> corner{float(3 * (i / rows)), float(3 * (i % rows)), float(i % 3)};
            BBox box;
            box.extendByPoint(corner);
            box.extendByPoint(corner + Point3<float>{1, 1, 1});
            items.push_back(std::make_unique<GBspBuildItem>(box, i));
            list.push_back(i);
        }
        GTreePlan plan;
        int32_t depth = 0;
        GBspBuilder builder(items, nullptr, plan, depth);
        const int32_t top = builder.build(list, Plane{{0.0f, 0.0f, 0.0f}, 0.0f});
        std::vector<const Plane*> behind;
        std::vector<const Plane*> inFront;
        std::vector<int32_t> seen(kItems, 0);
        // Halving 20000 items down to single ones takes 15 planes, as 2 to the 15th is 32768, and
        // the leaf makes 16 levels. The limit of 24 leaves room for uneven halves but not for a
        // chain that splits off a few items at each level.
        EXPECT_LE(checkPlan(plan, top, items, behind, inFront, seen), 24);
        // Only items seen exactly once are counted, so a lost item and a doubled one both lower
        // the number.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kItems);
    }
}

TEST(GvBspGroupTest, BoxesAtOnePlaceShareAGroupAndBoxlessChildrenComeFirst)
{
    std::vector<std::string> log;
    GvNodeHandle group(new GvBspGroup);
    auto& bsp = static_cast<GvBspGroup&>(*group);
    // Two equal boxes cannot be parted by a plane, so both have to end in one leaf.
    bsp.children.append(probe("a", &log, {1, 2, 3}, {2, 2, 2}));
    bsp.children.append(probe("b", &log, {1, 2, 3}, {2, 2, 2}));
    TreeRig rig(2);
    rig.draw(bsp);
    auto* leaf = rtCast<GvGroup>(bsp.bspTree.getValue());
    ASSERT_NE(leaf, nullptr);
    // The cast also accepts types derived from GvGroup, such as the octant and quadrant trees, so
    // the exact type is compared as well.
    EXPECT_EQ(leaf->getType(), GvGroup::classType());
    EXPECT_EQ(leaf->children.getCount(), 2);
    // The group carries the box around its children, which is here the box that both share: centre
    // (1, 2, 3), size 2.
    EXPECT_EQ(leaf->bboxCenter.getValue().x, 1.0f);
    EXPECT_EQ(leaf->bboxCenter.getValue().z, 3.0f);
    EXPECT_EQ(leaf->bboxSize.getValue().y, 2.0f);

    // A child without a box is drawn first, in a Group followed by the tree's root.
    TreeProbe* loose = probe("loose", &log, {0, 0, 0}, {-1, -1, -1});
    // This box starts at x = 8.5 and the first two end at x = 2, so the children with boxes can
    // now be split by a plane.
    bsp.children.append(probe("c", &log, {9, 0, 0}));
    bsp.children.append(loose);
    bsp.children.touch();
    log.clear();
    rig.draw(bsp);
    auto* outer = rtCast<GvGroup>(bsp.bspTree.getValue());
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->children.getCount(), 2);
    EXPECT_EQ(outer->children.get1Value(0), loose);
    EXPECT_NE(rtCast<GvBspTree>(outer->children.get1Value(1)), nullptr);
    EXPECT_EQ(log.front(), "loose");
}

// A tree group with the given parameter words.
GvTreeGroup& treeGroup(GvNodeHandle& held, std::initializer_list<const wchar_t*> words)
{
    // The handle owns the group, and the returned reference is good only as long as the handle
    // still holds it.
    held.set(new GvTreeGroup);
    auto& group = static_cast<GvTreeGroup&>(*held);
    const std::vector<const wchar_t*> list(words);
    group.parameter.setValues(static_cast<int32_t>(list.size()), list.data());
    return group;
}

TEST(GvTreeGroupTest, TheDimensionWordChoosesTheTree)
{
    struct Case {
        std::initializer_list<const wchar_t*> words;
        int32_t dimension;
    };
    // Without a word the dimension is 3. A word without a number and a negative number both give
    // 0.
    const Case cases[] = {{{}, 3}, {{L"dim=0"}, 0}, {{L"dim"}, 0}, {{L"dim=-4"}, 0}, {{L"dim=2"}, 2}};
    for (const Case& c : cases) {
        GvNodeHandle held;
        EXPECT_EQ(treeGroup(held, c.words).dimension(), c.dimension);
    }
    for (const wchar_t* word : {L"dim=0", L"dim"}) {
        std::vector<std::string> log;
        GvNodeHandle held;
        GvTreeGroup& group = treeGroup(held, {word});
        group.children.append(probe("a", &log, {-2, 0, -2}));
        group.children.append(probe("b", &log, {2, 0, 2}));
        group.children.append(probe("c", &log, {2, 3, -2}));
        TreeRig rig(2);
        rig.draw(group);
        auto* leaf = rtCast<GvGroup>(group.tree.getValue());
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->getType(), GvGroup::classType());
        EXPECT_EQ(leaf->children.getCount(), 3);
        EXPECT_FALSE(group.buildTree.getValue());
        // A flat group keeps the order of the children, even though mode 2 would sort the parts of
        // a tree by the viewer.
        EXPECT_EQ(joined(log), "a b c");
    }
}

TEST(GvTreeGroupTest, TwoChildrenInTwoQuadrantsMakeAQuadTree)
{
    std::vector<std::string> log;
    GvNodeHandle held;
    // No words means dimension 3, yet the probes differ only in x and z, and the result is a tree
    // of four parts instead of eight.
    GvTreeGroup& group = treeGroup(held, {});
    TreeProbe* low = probe("low", &log, {-2, 0, -2});
    TreeProbe* high = probe("high", &log, {2, 0, 2});
    group.children.append(low);
    group.children.append(high);
    TreeRig rig(2, {5, 0, 5});
    rig.draw(group);
    auto* quad = rtCast<GvQuadTree>(group.tree.getValue());
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->children.getCount(), 4);
    // The position in the list is the quadrant: 0 has high x and high z, 3 has low x and low z.
    // Empty quadrants keep a null entry, so that the later ones do not move up.
    EXPECT_EQ(quad->children.get1Value(0), high);
    EXPECT_EQ(quad->children.get1Value(3), low);
    EXPECT_EQ(quad->children.get1Value(1), nullptr);
    EXPECT_EQ(quad->children.get1Value(2), nullptr);
    // The viewer's quadrant first.
    EXPECT_EQ(joined(log), "high low");
}

// The tree's structure: kinds, planes, boxes and the probes' places.
std::string describe(GvNode* node, const std::vector<GvNode*>& probes)
{
    if (node == nullptr)
        return "-";
    // Probes are named by their position in the list and not by address, so trees over two
    // separate sets of probes can be compared as text. This comes before the casts, which would
    // turn a probe into "?".
    for (size_t i = 0; i < probes.size(); ++i) {
        if (probes[i] == node)
            return "p" + std::to_string(i);
    }
    if (auto* tree = rtCast<GvBspTree>(node)) {
        const Plane p = tree->splittingPlane();
        return "bsp(" + std::to_string(p.normal.x) + "," + std::to_string(p.normal.y) + "," +
               std::to_string(p.normal.z) + "," + std::to_string(p.d) + ";" + describe(tree->front.getValue(), probes) +
               ";" + describe(tree->overlap.getValue(), probes) + ";" + describe(tree->back.getValue(), probes) + ")";
    }
    auto* group = rtCast<GvGroup>(node);
    if (group == nullptr)
        return "?";
    // The two digits tell the kinds apart: g10 is an octant tree, g01 a quadrant tree and g00 a
    // plain group.
    std::string text = "g" + std::to_string(node->getType() == GvOctTree::classType()) +
                       std::to_string(node->getType() == GvQuadTree::classType()) + "[" +
                       std::to_string(group->bboxCenter.getValue().x) + "," + std::to_string(group->bboxSize.getValue().x) +
                       ":";
    // Null entries are written too, as "-", so a child in a different octant changes the text.
    for (int32_t i = 0; i < group->children.getCount(); ++i)
        text += describe(group->children.get1Value(i), probes) + " ";
    return text + "]";
}

// Probes spread so that every kind of tree node appears: four corners of one octant group, a pair
// straddling, and the rest in other octants.
std::vector<GvNode*> spreadProbes(GvTreeGroup& group, std::vector<std::string>* log)
{
    // The outermost boxes reach from -5.5 to 5.5 on each axis, which puts the middle at 0. The
    // probe at x = 0.2 covers -0.3 to 0.7 and so crosses it, although its centre does not lie on
    // it.
    const Point3<float> centres[] = {{-5, -5, -5}, {-4, -5, -5}, {-5, -4, -5}, {-4, -4, -4}, {5, 5, 5},
                                     {5, -5, 5},   {-5, 5, 5},   {5, 5, -5},   {0, 0, 0},    {0.2f, 3, 0},
                                     {-5, 5, -5},  {5, -5, -5}};
    std::vector<GvNode*> probes;
    for (const Point3<float>& centre : centres) {
        TreeProbe* made = probe("p", log, centre);
        group.children.append(made);
        // Same order as in the children list, which gives describe the same numbers for each group
        // filled here.
        probes.push_back(made);
    }
    return probes;
}

TEST(GvTreeGroupTest, AnAsynchronousBuildDrawsNothingUntilItEndsThenTheSameTree)
{
    std::vector<std::string> log;
    GvNodeHandle syncHeld;
    GvTreeGroup& sync = treeGroup(syncHeld, {});
    const std::vector<GvNode*> syncProbes = spreadProbes(sync, nullptr);
    TreeRig rig(2);
    rig.draw(sync);

    GvNodeHandle asyncHeld;
    GvTreeGroup& async = treeGroup(asyncHeld, {L"async"});
    const std::vector<GvNode*> asyncProbes = spreadProbes(async, &log);
    rig.draw(async);
    EXPECT_EQ(async.buildState(), GvTreeGroup::kBuilding);
    EXPECT_TRUE(log.empty());
    // Each round of the wait draws again, and the ceiling keeps a build that never ends from
    // hanging the test.
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (async.buildState() != GvTreeGroup::kBuilt && std::chrono::steady_clock::now() < ceiling) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rig.draw(async);
    }
    ASSERT_EQ(async.buildState(), GvTreeGroup::kBuilt);
    EXPECT_FALSE(async.buildTree.getValue());
    ASSERT_NE(async.tree.getValue(), nullptr);
    // The last draw of the wait may have drawn the finished tree already, so the log is emptied
    // before a single draw is counted.
    log.clear();
    rig.draw(async);
    EXPECT_EQ(log.size(), asyncProbes.size());
    EXPECT_EQ(describe(async.tree.getValue(), asyncProbes), describe(sync.tree.getValue(), syncProbes));
}

TEST(GvTreeGroupTest, ADroppedAsynchronousBuildEndsOnItsOwn)
{
    GvNodeHandle held;
    GvTreeGroup& group = treeGroup(held, {L"async"});
    spreadProbes(group, nullptr);
    TreeRig rig(2);
    rig.draw(group);
    // Gives up the test's handle while the build may still be running. There is nothing to
    // compare: the test passes when this and the end of the scope go through.
    held.set(nullptr);
}

// An OctTree around the origin with one probe per octant and one straddling.
GvNodeHandle filledOctTree(std::vector<std::string>* log)
{
    GvNodeHandle made(new GvOctTree);
    auto& tree = static_cast<GvOctTree&>(*made);
    tree.bboxSize.setValue(20, 20, 20);
    for (int32_t k = 0; k < 8; ++k) {
        // Each bit of k picks the low half of one axis: 1 for x, 2 for y, 4 for z. So k = 5 is at
        // (-5, 5, -5).
        const Point3<float> centre{(k & 1) != 0 ? -5.0f : 5.0f, (k & 2) != 0 ? -5.0f : 5.0f,
                                   (k & 4) != 0 ? -5.0f : 5.0f};
        tree.children.append(probe(std::to_string(k).c_str(), log, centre));
    }
    // The ninth entry, after the eight octants. Its box lies around the origin and so reaches into
    // all of them.
    tree.children.append(probe("s", log));
    return made;
}

TEST(GvOctTreeTest, StraddlingFirstThenTheViewersOctantAndTheOppositeLast)
{
    struct Case {
        Point3<float> eye;
        const char* order;
    };
    // After the viewer's octant come the three that differ in one bit, then those that differ in
    // two, and the opposite one last. From octant 1 these are 0 3 5, then 2 4 7, then 6.
    const Case cases[] = {{{5, 5, 5}, "s 0 1 2 4 3 5 6 7"}, {{-5, -5, -5}, "s 7 6 5 3 4 2 1 0"},
                          {{-5, 5, 5}, "s 1 0 3 5 2 4 7 6"}};
    for (const Case& c : cases) {
        std::vector<std::string> log;
        GvNodeHandle tree = filledOctTree(&log);
        TreeRig rig(2, c.eye);
        rig.draw(*tree);
        EXPECT_EQ(joined(log), c.order);
    }
    std::vector<std::string> log;
    GvNodeHandle tree = filledOctTree(&log);
    // Mode 0 ignores the eye and keeps the list's order, so the straddling probe comes last here.
    TreeRig rig(0, {-5, -5, -5});
    rig.draw(*tree);
    EXPECT_EQ(joined(log), "0 1 2 3 4 5 6 7 s");
}

TEST(GvOctTreeTest, AddingAPresentNodeMovesItToItsOctant)
{
    GvNodeHandle made(new GvOctTree);
    auto& tree = static_cast<GvOctTree&>(*made);
    // Fills the eight octant places with null, so the probe appended next lands at position 8,
    // outside them.
    for (int32_t k = 0; k < 8; ++k)
        tree.children.append(nullptr);
    TreeProbe* moved = probe("m", nullptr, {-5, 5, 5});
    tree.children.append(moved);
    GvMFNode event;
    event.append(moved);
    // The node is already in the list. It has low x only, which is octant 1, so it has to leave
    // position 8 and appear once, at position 1.
    tree.insertChildren(event, nullptr);
    int32_t seen = 0;
    for (int32_t i = 0; i < tree.children.getCount(); ++i)
        seen += tree.children.get1Value(i) == moved ? 1 : 0;
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(tree.children.get1Value(1), moved);
    EXPECT_EQ(tree.children.get1Value(8), nullptr);

    // A second node in the same octant shares a new tree there; removing it empties its entry below.
    TreeProbe* second = probe("n", nullptr, {-8, 8, 8});
    GvMFNode more;
    more.append(second);
    tree.insertChildren(more, nullptr);
    auto* inner = rtCast<GvGroup>(tree.children.get1Value(1));
    ASSERT_NE(inner, nullptr);
    EXPECT_GE(inner->children.indexOf(second), 0);
    EXPECT_GE(inner->children.indexOf(moved), 0);
    // Only the second probe is named in the event, and it has to be found one level down, inside
    // the new tree.
    tree.removeChildren(more, nullptr);
    EXPECT_LT(inner->children.indexOf(second), 0);
}

}  // namespace
