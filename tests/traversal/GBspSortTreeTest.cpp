#include "traversal/GBspSortTree.h"

#include <gtest/gtest.h>

#include "RecordingRenderState.h"
#include "TransparencyFixtures.h"
#include "traversal/GBspSortCache.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GTransparentElement.h"

using namespace transparency_test;

namespace {

class GBspSortTreeTest : public ::testing::Test {
protected:
    GBspSortTreeTest()
    {
        drawLog.clear();
        traversal.initStacks();
    }

    FakeGeometry* square(int32_t id, float z)
    {
        auto* geometry = makeNode<FakeGeometry>(nodes);
        geometry->id = id;
        geometry->makeSquare(z);
        return geometry;
    }
    const GTransparentElement& insert(GBspSortTree& tree, FakeGeometry* geometry)
    {
        elements.push_back(std::make_unique<GTransparentElement>(nullptr, geometry, geometry->box(), Matrix(), 1.0f));
        GvShellTriangles triangles;
        EXPECT_TRUE(geometry->shellTriangles(triangles));
        tree.insert(triangles, *elements.back());
        return *elements.back();
    }

    std::vector<GvNodeHandle> nodes;
    std::vector<std::unique_ptr<GTransparentElement>> elements;
    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
};

TEST_F(GBspSortTreeTest, PlanePointAndTriangleSides)
{
    GBspSortTree tree;
    insert(tree, square(1, 0.0f));
    EXPECT_FLOAT_EQ(tree.plane[2], 1.0f);
    struct Case {
        Point3<float> corners[3];
        int32_t side;
    };
    const Case cases[] = {
        {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, GBspSortTree::kPositive},
        {{{0, 0, -1}, {1, 0, -1}, {0, 1, -1}}, GBspSortTree::kNegative},
        {{{0, 0, 0.0005f}, {1, 0, -0.0005f}, {0, 1, 0}}, GBspSortTree::kOnPlane},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, -1}}, GBspSortTree::kNegative},
        {{{0, 0, 1}, {1, 0, -1}, {0, 1, 0}}, GBspSortTree::kSpanning},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.classify(c.corners), c.side);
}

TEST_F(GBspSortTreeTest, TrianglesNearThePlaneOrSpanningItStayAtTheNode)
{
    GBspSortTree tree;
    insert(tree, square(1, 0.0f));
    insert(tree, square(2, 0.0008f));
    FakeGeometry* crossing = square(3, 0.0f);
    crossing->vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    insert(tree, crossing);
    EXPECT_EQ(tree.nodeCount(), 1);
    EXPECT_EQ(tree.triangleCount(), 6);
}

TEST_F(GBspSortTreeTest, EyeSideDecidesTheDrawingOrder)
{
    GBspSortTree tree;
    insert(tree, square(1, 0.0f));
    insert(tree, square(2, -1.0f));
    insert(tree, square(3, 1.0f));
    EXPECT_EQ(tree.nodeCount(), 3);

    tree.draw(traversal, {0, 0, 5});
    EXPECT_EQ(drawLog, (std::vector<std::string>{"bsp 2 2", "bsp 1 2", "bsp 3 2"}));
    drawLog.clear();
    tree.draw(traversal, {0, 0, -5});
    EXPECT_EQ(drawLog, (std::vector<std::string>{"bsp 3 2", "bsp 1 2", "bsp 2 2"}));
    drawLog.clear();
    // On the root's plane: both children, then the root.
    tree.draw(traversal, {0, 0, 0});
    EXPECT_EQ(drawLog, (std::vector<std::string>{"bsp 3 2", "bsp 2 2", "bsp 1 2"}));
}

TEST_F(GBspSortTreeTest, RemovingTheOnlyShapeEmptiesTheTree)
{
    GBspSortTree tree;
    const GTransparentElement& only = insert(tree, square(1, 0.0f));
    EXPECT_FALSE(tree.isEmpty());
    tree.remove(only);
    EXPECT_TRUE(tree.isEmpty());
}

TEST_F(GBspSortTreeTest, ConvexChainOfManyTrianglesStaysShallowAndWhole)
{
    // Every triangle's plane has all later ones on one side: unbounded, the tree is one long chain.
    auto* geometry = makeNode<FakeGeometry>(nodes);
    geometry->id = 1;
    constexpr int32_t kTriangles = 20000;
    for (int32_t i = 0; i < kTriangles; ++i) {
        const auto z = static_cast<float>(i) * 0.01f;
        const auto base = static_cast<int32_t>(geometry->vertices.size());
        geometry->vertices.insert(geometry->vertices.end(), {{0, 0, z}, {1, 0, z}, {0, 1, z}});
        geometry->indices.insert(geometry->indices.end(), {base, base + 1, base + 2});
    }
    GBspSortTree tree;
    insert(tree, geometry);
    EXPECT_LE(tree.nodeCount(), GBspSortTree::kMaxDepth + 1);
    EXPECT_EQ(tree.triangleCount(), kTriangles);
    tree.draw(traversal, {0, 0, -1});
    EXPECT_EQ(drawLog, (std::vector<std::string>{"bsp 1 " + std::to_string(kTriangles)}));
}

TEST_F(GBspSortTreeTest, ClusterUpdateInsertsNewShapesAndRemovesGoneOnes)
{
    GBspSortCache cluster;
    FakeGeometry* a = square(1, 0.0f);
    FakeGeometry* b = square(2, -1.0f);
    for (FakeGeometry* g : {a, b}) {
        auto element = std::make_unique<GTransparentElement>(nullptr, g, g->box(), Matrix(), 1.0f);
        EXPECT_TRUE(cluster.queue(element));
    }
    cluster.update(traversal);
    ASSERT_NE(cluster.tree, nullptr);
    EXPECT_EQ(cluster.tree->triangleCount(), 4);

    auto again = std::make_unique<GTransparentElement>(nullptr, a, a->box(), Matrix(), 1.0f);
    EXPECT_TRUE(cluster.queue(again));
    auto duplicate = std::make_unique<GTransparentElement>(nullptr, a, a->box(), Matrix(), 1.0f);
    EXPECT_FALSE(cluster.queue(duplicate));
    EXPECT_NE(duplicate, nullptr);
    cluster.update(traversal);
    EXPECT_EQ(cluster.current.size(), 1u);
    EXPECT_EQ(cluster.tree->triangleCount(), 2);

    cluster.update(traversal);
    EXPECT_TRUE(cluster.current.empty());
    EXPECT_EQ(cluster.tree, nullptr);
}

}  // namespace
