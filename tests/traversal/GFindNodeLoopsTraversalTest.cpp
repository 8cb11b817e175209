#include "traversal/GFindNodeLoopsTraversal.h"

#include <gtest/gtest.h>

#include "SearchTestNodes.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GWorldLoader.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"

namespace {

std::vector<GvNode*> listedNodes(const GvMFNode& list)
{
    std::vector<GvNode*> nodes;
    for (int32_t i = 0; i < list.getCount(); ++i)
        nodes.push_back(list.get1Value(i));
    return nodes;
}

using Nodes = std::vector<GvNode*>;

TEST(GFindNodeLoopsTraversalTest, AGroupHeldInAFieldBelowItselfIsListedOnce)
{
    // group -> holder (as a Script field) -> group, reached twice through a shared parent.
    auto* group = new TestGroupNode;
    auto* holder = new HolderNode;
    holder->node.setValue(group);
    holder->nodes.append(group);
    group->children.append(holder);
    GvNodeHandle root(groupOf({group, groupOf({group})}));

    GvMFNode loops;
    GFindNodeLoopsTraversal search(loops);
    EXPECT_TRUE(search.searchAll);
    EXPECT_FALSE(search.registerScripts);
    search.initStacks();
    root->traverse(search);
    EXPECT_EQ(listedNodes(loops), (Nodes{group}));
    // The flag that keeps a node in front of child lists stays off.
    EXPECT_FALSE(group->hasFlag(GvNode::kListedFirst));
    group->children.removeAll();
}

TEST(GFindNodeLoopsTraversalTest, ATreeHasNoLoopsAndListedNodesStay)
{
    auto* shared = new TestBoxNode;
    GvNodeHandle root(groupOf({shared, groupOf({shared, new HolderNode})}));
    GvNodeHandle earlier(new TestGroupNode);
    GvMFNode loops;
    loops.append(earlier.get());
    GFindNodeLoopsTraversal search(loops);
    search.initStacks();
    root->traverse(search);
    EXPECT_EQ(listedNodes(loops), (Nodes{earlier.get()}));
}

// Every cycle keeps at least one node in the list, also where cycles share nodes and each node holds the
// next twice (2^n paths round them).
TEST(GFindNodeLoopsTraversalTest, CrossingCyclesInADenseGraphAreFoundInLinearWork)
{
    std::vector<TestGroupNode*> ring;
    std::vector<GvNodeHandle> holds;
    for (int i = 0; i < 40; ++i) {
        ring.push_back(new TestGroupNode);
        holds.emplace_back(ring.back());
    }
    for (int i = 0; i < 40; ++i) {
        ring[i]->children.append(ring[(i + 1) % 40]);
        ring[i]->children.append(ring[(i + 1) % 40]);
    }
    ring[10]->children.append(ring[5]);
    GvNodeHandle root(groupOf({ring[0]}));
    GvMFNode loops;
    GFindNodeLoopsTraversal search(loops);
    search.initStacks();
    root->traverse(search);
    EXPECT_EQ(listedNodes(loops), (Nodes{ring[0], ring[5]}));
    for (TestGroupNode* node : ring)
        node->children.removeAll();
}

// A group that reports its end.
class WatchedGroup : public TestGroupNode {
    RT_DECLARE_TYPE(WatchedGroup);
    ~WatchedGroup() override
    {
        if (gone != nullptr)
            *gone = true;
    }
    bool* gone = nullptr;
};

RT_DEFINE_TYPE(WatchedGroup, TestGroupNode)

// The browser runs the search over a PROTO body when the definition ends; the loops go with the PROTO
// once the browser releases what it queued.
TEST(GFindNodeLoopsTraversalTest, ThePrototypeDefinitionListsTheLoopsOfItsBody)
{
    const GPlayerHandle held = GPlayer::create();
    GPlayer& browser = *held;
    bool gone = false;
    {
        GvNodeHandle protoHold(new GvProto);
        auto& proto = static_cast<GvProto&>(*protoHold);
        proto.setBrowser(&browser);
        auto* loop = new WatchedGroup;
        loop->gone = &gone;
        loop->children.append(loop);
        proto.body().append(new TestBoxNode);
        proto.body().append(loop);
        GvParser parser;
        finishDefinition(&proto, parser);
        EXPECT_EQ(listedNodes(proto.loopNodes()), (Nodes{loop}));
    }
    EXPECT_FALSE(gone);
    browser.worldLoader().releaseQueuedNodes();
    EXPECT_TRUE(gone);
}

}  // namespace
