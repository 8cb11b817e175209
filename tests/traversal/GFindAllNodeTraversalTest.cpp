#include "traversal/GFindAllNodeTraversal.h"

#include <gtest/gtest.h>

#include "SearchTestNodes.h"
#include "traversal/GChangeFieldOfNodeTraversal.h"
#include "traversal/GDeleteNodeTraversal.h"
#include "traversal/GReplaceNodeTraversal.h"
#include "traversal/GReplaceNodeTypeTraversal.h"

namespace {

template <class Search>
int32_t runOn(Search& search, GvNode& root)
{
    search.initStacks();
    root.traverse(search);
    return search.matchCount;
}

std::vector<GvNode*> listed(const GvMFNode& list)
{
    std::vector<GvNode*> nodes;
    for (int32_t i = 0; i < list.getCount(); ++i)
        nodes.push_back(list.get1Value(i));
    return nodes;
}

using Nodes = std::vector<GvNode*>;

// Two groups hold the same node (DEF/USE), a Script-like holder a third time in a field.
struct SharedScene {
    SharedScene()
    {
        node = new TestGroupNode;
        a = new TestBoxNode;
        b = new TestBoxNode;
        left = groupOf({a, node});
        right = groupOf({node, b});
        holder = new HolderNode;
        holder->node.setValue(node);
        root.set(groupOf({left, right, holder}));
    }
    GvNodeHandle root;
    TestGroupNode* node;
    TestBoxNode* a;
    TestBoxNode* b;
    TestGroupNode* left;
    TestGroupNode* right;
    HolderNode* holder;
};

TEST(GFindAllNodeTraversalTest, CountsEveryPlaceThatHoldsTheNode)
{
    SharedScene scene;
    GFindAllNodeTraversal search;
    search.target = scene.node;
    EXPECT_EQ(runOn(search, *scene.root), 3);
    EXPECT_TRUE(search.searchAll);
    EXPECT_NE(search.visitedMap, nullptr);

    // The root is counted too; names that match nothing count nothing.
    GFindAllNodeTraversal atRoot;
    atRoot.target = scene.root.get();
    EXPECT_EQ(runOn(atRoot, *scene.root), 1);
}

TEST(GFindAllNodeTraversalTest, DeleteRemovesTheNodeFromEveryParent)
{
    SharedScene scene;
    GDeleteNodeTraversal remove;
    remove.target = scene.node;
    EXPECT_EQ(runOn(remove, *scene.root), 3);
    EXPECT_EQ(listed(scene.left->children), (Nodes{scene.a}));
    EXPECT_EQ(listed(scene.right->children), (Nodes{scene.b}));
    EXPECT_EQ(scene.holder->node.getValue(), nullptr);
    EXPECT_TRUE(scene.holder->node.isDefault());
    EXPECT_TRUE(scene.left->children.hasFlag(GvField::kChanged));

    GFindAllNodeTraversal count;
    count.target = scene.node;
    EXPECT_EQ(runOn(count, *scene.root), 0);
}

// Removing a slot moves the next entries forward while the parent's walk goes on with the next slot: uses
// that follow each other, and a sibling after a use that holds the node again, are still reached.
TEST(GFindAllNodeTraversalTest, DeleteReachesEntriesThatMoveIntoTheRemovedSlot)
{
    auto* node = new TestBoxNode;
    auto* keep = new TestBoxNode;
    auto* after = groupOf({node, keep});
    GvNodeHandle root(groupOf({node, node, after, node}));
    GDeleteNodeTraversal remove;
    remove.target = node;
    EXPECT_EQ(runOn(remove, *root), 4);
    EXPECT_EQ(listed(static_cast<TestGroupNode&>(*root).children), (Nodes{after}));
    EXPECT_EQ(listed(after->children), (Nodes{keep}));
}

TEST(GFindAllNodeTraversalTest, DeletingTheLastReferenceDuringTheWalkIsSafe)
{
    auto* node = new TestGroupNode;
    node->children.append(new TestBoxNode);
    GvNodeHandle root(groupOf({node}));
    GDeleteNodeTraversal remove;
    remove.target = node;
    EXPECT_EQ(runOn(remove, *root), 1);
    EXPECT_EQ(static_cast<TestGroupNode&>(*root).children.getCount(), 0);
}

TEST(GFindAllNodeTraversalTest, ReplaceEverywhereAndAtTheRootNothing)
{
    SharedScene scene;
    GvNodeHandle other(new TestBoxNode);
    GReplaceNodeTraversal replace;
    replace.target = scene.node;
    replace.replacement = other;
    EXPECT_EQ(runOn(replace, *scene.root), 3);
    EXPECT_EQ(listed(scene.left->children), (Nodes{scene.a, other.get()}));
    EXPECT_EQ(listed(scene.right->children), (Nodes{other.get(), scene.b}));
    EXPECT_EQ(scene.holder->node.getValue(), other.get());

    GReplaceNodeTraversal atRoot;
    atRoot.target = scene.root.get();
    atRoot.replacement = other;
    EXPECT_EQ(runOn(atRoot, *scene.root), 1);
    EXPECT_EQ(GFindAllNodeTraversal::replaceInParent(nullptr, other.get()), false);
}

TEST(GFindAllNodeTraversalTest, PlaceEditingByFieldKind)
{
    GvNodeHandle holderHold(new HolderNode);
    auto& holder = static_cast<HolderNode&>(*holderHold);
    GvNodeHandle node(new TestBoxNode);
    holder.nodes.append(node.get());
    GPathLink link;
    link.node = &holder;
    link.field = &holder.nodes;
    // A list slot without an index is not replaced.
    EXPECT_FALSE(GFindAllNodeTraversal::replaceInParent(&link, nullptr));
    EXPECT_EQ(holder.nodes.get1Value(0), node.get());
    link.field = &holder.size;
    EXPECT_FALSE(GFindAllNodeTraversal::removeFromParent(&link));
    EXPECT_FALSE(GFindAllNodeTraversal::replaceInParent(&link, node.get()));
    link.field = nullptr;
    EXPECT_FALSE(GFindAllNodeTraversal::removeFromParent(&link));
}

TEST(GFindAllNodeTraversalTest, ReplaceByTypeSwapsEveryNodeOfTheType)
{
    SharedScene scene;
    GvNodeHandle other(new HolderNode);
    GReplaceNodeTypeTraversal replace;
    replace.typeName = L"TestBoxNode";
    replace.typeReplacement = other;
    EXPECT_EQ(runOn(replace, *scene.root), 2);
    EXPECT_EQ(listed(scene.left->children), (Nodes{other.get(), scene.node}));
    EXPECT_EQ(listed(scene.right->children), (Nodes{scene.node, other.get()}));

    GReplaceNodeTypeTraversal none;
    none.typeName = L"NoSuchType";
    none.typeReplacement = other;
    EXPECT_EQ(runOn(none, *scene.root), 0);
}

TEST(GFindAllNodeTraversalTest, ChangeFieldSetsEveryNodeOfTheTypeOnceIncludingNestedOnes)
{
    auto* inner = new HolderNode;
    auto* outer = new HolderNode;
    outer->node.setValue(inner);
    GvNodeHandle root(groupOf({outer, outer}));
    GChangeFieldOfNodeTraversal change;
    change.typeName = L"HolderNode";
    change.fieldName = L"size";
    change.valueText = L"2.5";
    EXPECT_EQ(runOn(change, *root), 3);
    EXPECT_FLOAT_EQ(outer->size.getValue(), 2.5f);
    EXPECT_FLOAT_EQ(inner->size.getValue(), 2.5f);

    // An unknown field name changes nothing and is not an error.
    GChangeFieldOfNodeTraversal unknown;
    unknown.typeName = L"HolderNode";
    unknown.fieldName = L"noSuchField";
    unknown.valueText = L"7";
    EXPECT_EQ(runOn(unknown, *root), 3);
    EXPECT_FLOAT_EQ(outer->size.getValue(), 2.5f);
}

// A holder that holds itself: the change reaches it once and the walk ends.
TEST(GFindAllNodeTraversalTest, ChangeFieldEndsOnALoop)
{
    auto* loop = new HolderNode;
    loop->nodes.append(loop);
    GvNodeHandle root(groupOf({loop}));
    GChangeFieldOfNodeTraversal change;
    change.typeName = L"HolderNode";
    change.fieldName = L"size";
    change.valueText = L"4";
    EXPECT_EQ(runOn(change, *root), 2);
    EXPECT_FLOAT_EQ(loop->size.getValue(), 4.0f);
    loop->nodes.removeAll();
}

class WatchedHolder : public HolderNode {
    RT_DECLARE_TYPE(WatchedHolder);
    ~WatchedHolder() override
    {
        if (gone != nullptr)
            ++*gone;
    }
    int* gone = nullptr;
};

RT_DEFINE_TYPE(WatchedHolder, HolderNode)

// a and b hold each other only; c holds itself but is also held from outside; d is held by the list alone
// and holds a; e and f hold each other and f is held from outside, so e, which the list holds, stays whole.
TEST(GFindAllNodeTraversalTest, ClearDisposingCyclesFreesCyclesHeldOnlyByTheList)
{
    int gone = 0;
    auto make = [&gone] {
        auto* node = new WatchedHolder;
        node->gone = &gone;
        return node;
    };
    WatchedHolder* a = make();
    WatchedHolder* b = make();
    WatchedHolder* c = make();
    WatchedHolder* d = make();
    WatchedHolder* e = make();
    WatchedHolder* f = make();
    a->node.setValue(b);
    b->nodes.append(a);
    c->nodes.append(c);
    d->node.setValue(a);
    e->node.setValue(f);
    f->node.setValue(e);
    GvNodeHandle outsideC(c);
    GvNodeHandle outsideF(f);
    GvMFNode list;
    list.append(a);
    list.append(nullptr);
    list.append(c);
    list.append(d);
    list.append(e);
    GFindAllNodeTraversal::clearDisposingCycles(list);
    EXPECT_EQ(gone, 3);
    EXPECT_EQ(listed(list), (Nodes{c, e}));
    EXPECT_EQ(c->nodes.get1Value(0), c);
    EXPECT_EQ(e->node.getValue(), f);
    EXPECT_EQ(f->node.getValue(), e);
    list.removeAll();
    c->nodes.removeAll();
    f->node.setValue(nullptr);
}

}  // namespace

namespace {

// A root nobody holds yet survives being matched; deep graphs end at the visit nesting limit.
TEST(GFindAllNodeTraversalTest, UnheldRootsAndDeepChains)
{
    auto* bare = new TestBoxNode;
    GDeleteNodeTraversal remove;
    remove.target = bare;
    EXPECT_EQ(runOn(remove, *bare), 1);
    EXPECT_EQ(bare->refCount(), 0);
    delete bare;

    auto* leaf = new TestBoxNode;
    GvNode* chain = leaf;
    for (int i = 0; i < 3000; ++i)
        chain = groupOf({chain});
    GvNodeHandle root(chain);
    GFindAllNodeTraversal deep;
    deep.target = leaf;
    EXPECT_EQ(runOn(deep, *root), 0);
    GFindAllNodeTraversal near;
    near.target = static_cast<TestGroupNode&>(*root).children.get1Value(0);
    EXPECT_EQ(runOn(near, *root), 1);
}

}  // namespace
