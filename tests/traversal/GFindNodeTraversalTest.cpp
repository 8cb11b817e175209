#include "traversal/GFindNodeTraversal.h"

#include <gtest/gtest.h>

#include "SearchTestNodes.h"

namespace {

// Counts the path hooks run, to show what a walk reached.
class CountingLeaf : public GvNode {
    RT_DECLARE_TYPE(CountingLeaf);
    int32_t doPath(GTraversal&) override
    {
        ++walks;
        return 0;
    }
    int walks = 0;
};

RT_DEFINE_TYPE(CountingLeaf, GvNode)

TEST(GFindNodeTraversalTest, FindsTheFirstPlaceWithItsPathAndStops)
{
    auto* target = new CountingLeaf;
    auto* after = new CountingLeaf;
    auto* holder = new HolderNode;
    holder->node.setValue(target);
    auto* inner = groupOf({holder});
    GvNodeHandle root(groupOf({new TestGroupNode, inner, target, after}));

    GFindNodeTraversal search;
    search.target = target;
    search.initStacks();
    root->traverse(search);

    EXPECT_EQ(search.found, 1);
    ASSERT_EQ(search.foundPath.getCount(), 4);
    EXPECT_EQ(search.foundPath.getNodeAt(0), root.get());
    EXPECT_EQ(search.foundPath.getNodeAt(1), inner);
    EXPECT_EQ(search.foundPath.getNodeAt(2), holder);
    EXPECT_EQ(search.foundPath.getNodeAt(3), target);
    // The second use and everything after the first are not visited.
    EXPECT_EQ(target->walks, 0);
    EXPECT_EQ(after->walks, 0);
}

TEST(GFindNodeTraversalTest, AMissingNodeIsNotFound)
{
    GvNodeHandle stranger(new CountingLeaf);
    auto* leaf = new CountingLeaf;
    GvNodeHandle root(groupOf({leaf, groupOf({leaf})}));
    GFindNodeTraversal search;
    search.target = stranger.get();
    search.initStacks();
    root->traverse(search);
    EXPECT_EQ(search.found, 0);
    EXPECT_EQ(search.foundPath.getCount(), 0);
    // A node used twice is walked once.
    EXPECT_EQ(leaf->walks, 1);
}

// A chain of groups that each hold the next one twice has 2^depth paths; the search enters each node once,
// and a group that holds itself does not send it round the loop.
TEST(GFindNodeTraversalTest, SharedSubgraphsAndLoopsAreEnteredOnce)
{
    auto* leaf = new CountingLeaf;
    GvNode* level = leaf;
    for (int i = 0; i < 40; ++i)
        level = groupOf({level, level});
    auto* loop = groupOf({level});
    loop->children.append(loop);
    GvNodeHandle root(groupOf({loop}));
    GvNodeHandle stranger(new CountingLeaf);

    GFindNodeTraversal search;
    search.target = stranger.get();
    search.initStacks();
    root->traverse(search);
    EXPECT_EQ(search.found, 0);
    EXPECT_EQ(leaf->walks, 1);
    loop->children.removeAll();
}

}  // namespace
