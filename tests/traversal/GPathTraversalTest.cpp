#include "traversal/GPathTraversal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TraversalTestNodes.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GDisplayTreeTraversal.h"
#include "traversal/GGvBBoxTraversal.h"
#include "traversal/GGvSceneInfoTraversal.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GUnloadTraversal.h"
#include "vrml/GvProto.h"
#include "vrml/PointerHashMap.h"

namespace {

// Answers each hook with a code of its own.
class HookProbe : public GvNode {
    RT_DECLARE_TYPE(HookProbe);

    int32_t doDisplayTree(GTraversal&) override { return 11; }
    int32_t doAction(GTraversal&) override { return 12; }
    int32_t doEvents(GTraversal&) override { return 13; }
    int32_t doSceneInfo(GTraversal&) override { return 14; }
    int32_t doPath(GTraversal&) override { return 15; }
    int32_t doBBox(GTraversal&) override { return 16; }
    int32_t doGeneric(GTraversal&) override { return 17; }
};

RT_DEFINE_TYPE(HookProbe, GvNode)

TEST(GPathTraversalTest, EachTraversalSelectsItsHook)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<GTraversal>()> make;
        int32_t expected;
        bool path;
    };
    const Case cases[] = {
        {"display tree", [] { return std::make_unique<GDisplayTreeTraversal>(); }, 11, false},
        {"unload", [] { return std::make_unique<GUnloadTraversal>(); }, 12, false},
        {"load inlines", [] { return std::make_unique<GLoadInlinesTraversal>(); }, 13, false},
        {"scene info", [] { return std::make_unique<GGvSceneInfoTraversal>(); }, 14, true},
        {"path", [] { return std::make_unique<GPathTraversal>(); }, 15, true},
        {"bbox", [] { return std::make_unique<GBBoxTraversal>(); }, 16, false},
        {"gv bbox", [] { return std::make_unique<GGvBBoxTraversal>(); }, 16, false},
        {"geometry", [] { return std::make_unique<GGeometryTraversal>(); }, 17, false},
    };
    GvNodeHandle probe(new HookProbe);
    for (const Case& c : cases) {
        std::unique_ptr<GTraversal> traversal = c.make();
        traversal->initStacks();
        EXPECT_EQ(probe->traverse(*traversal), c.expected) << c.name;
        EXPECT_EQ(traversal->walksPath(), c.path) << c.name;
        // Each class can be made by name through its type record.
        std::unique_ptr<RTRoot> byType(traversal->getType().createInstance());
        EXPECT_NE(byType, nullptr) << c.name;
    }
}

TEST(GPathTraversalTest, ConstructionSettings)
{
    GPathTraversal path;
    EXPECT_FALSE(path.visitGeometry);
    EXPECT_EQ(path.loopOwner, nullptr);
    GBBoxTraversal boxes;
    EXPECT_TRUE(boxes.visitGeometry);
    EXPECT_TRUE(boxes.includeLights);
    EXPECT_FALSE(boxes.useDeclaredBoxes);

    GUnloadTraversal unload;
    EXPECT_TRUE(unload.searchAll);
    EXPECT_FALSE(unload.registerScripts);
    for (int32_t level : unload.loadLevel)
        EXPECT_EQ(level, 0);
    EXPECT_FALSE(unload.prepared);
    unload.initStacks();
    EXPECT_TRUE(unload.prepared);

    GGvSceneInfoTraversal info;
    EXPECT_EQ(info.loadLevel[kLoadPrototypes], 2);
    EXPECT_EQ(info.loadLevel[kLoadScripts], 2);
    EXPECT_EQ(info.loadLevel[kLoadInlines], 0);
}

// What each listing mode shows and where it walks: an unnamed box in nested groups, a named box, a route.
TEST(GPathTraversalTest, DisplayTreeModesDecideShowingAndDescent)
{
    GvNodeHandle rootHold(new TestGroupNode);
    auto& root = static_cast<TestGroupNode&>(*rootHold);
    auto* inner = new TestGroupNode;
    auto* plain = new TestBoxNode;
    inner->children.append(plain);
    root.children.append(inner);

    struct Case {
        int32_t mode;
        int32_t groupResult;  // the root's answer: its last child's in modes 1 and 2
        int32_t plainResult;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 0, 0}, Case{2, 0, 0}, Case{5, 1, 1}}) {
        GDisplayTreeTraversal listing;
        listing.mode = c.mode;
        listing.initStacks();
        EXPECT_EQ(root.traverse(listing), c.groupResult) << c.mode;
        EXPECT_EQ(plain->traverse(listing), c.plainResult) << c.mode;
    }
    GvNodeHandle box(new TestBoxNode);
    box->setName(L"Shown");
    GDisplayTreeTraversal named1;
    named1.mode = GDisplayTreeTraversal::kNamedOnly;
    EXPECT_EQ(box->traverse(named1), 1);
    GvNodeHandle route(new GvRoute);
    named1.mode = GDisplayTreeTraversal::kGroupsOnly;
    EXPECT_EQ(route->traverse(named1), 1);
}

TEST(GPathTraversalTest, DisplayTreeKeepsABorrowedMap)
{
    PointerHashMap borrowed;
    borrowed.set(&borrowed, &borrowed);
    {
        GDisplayTreeTraversal listing;
        ASSERT_NE(listing.displayMap(), nullptr);
        listing.borrowMap(&borrowed);
        EXPECT_EQ(listing.displayMap(), &borrowed);
    }
    EXPECT_EQ(borrowed.getCount(), 1);  // still ours, and whole
}

}  // namespace
