#include "traversal/GBBoxTraversal.h"

#include <gtest/gtest.h>

#include "TraversalTestNodes.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "traversal/GBBoxStack.h"
#include "traversal/GGvBBoxTraversal.h"
#include "vrml/GvNode.h"

namespace {

void expectBox(const BBox& box, const BBox& expected)
{
    EXPECT_FLOAT_EQ(box.minimum.x, expected.minimum.x);
    EXPECT_FLOAT_EQ(box.minimum.y, expected.minimum.y);
    EXPECT_FLOAT_EQ(box.minimum.z, expected.minimum.z);
    EXPECT_FLOAT_EQ(box.maximum.x, expected.maximum.x);
    EXPECT_FLOAT_EQ(box.maximum.y, expected.maximum.y);
    EXPECT_FLOAT_EQ(box.maximum.z, expected.maximum.z);
}

Matrix scaleBy(float s)
{
    Matrix m;
    m.scale(Point3<float>{s, s, s});
    return m;
}

TEST(GBBoxTraversalTest, BoxUnderScaleTwoIsDoubledAndNodesAnswerIt)
{
    const GPlayerHandle browser = GPlayer::create();
    GPlayer& player = *browser;
    GvNodeHandle transformHold(new TestGroupNode);
    auto& transform = static_cast<TestGroupNode&>(*transformHold);
    transform.hasMatrix = true;
    transform.matrix = scaleBy(2.0f);
    auto* box = new TestBoxNode;
    box->box = boxOf(-1, -1, -1, 1, 1, 1);
    transform.children.append(box);
    transform.setBrowser(&player);

    BBox measured;
    ASSERT_TRUE(transform.getBBox(measured));
    expectBox(measured, boxOf(-2, -2, -2, 2, 2, 2));
    ASSERT_TRUE(transform.getObjectBBox(measured));
    expectBox(measured, boxOf(-2, -2, -2, 2, 2, 2));

    // Nested transforms compose, and the transform's own element collects the box in its coordinates.
    GvNodeHandle outerHold(new TestGroupNode);
    auto& outer = static_cast<TestGroupNode&>(*outerHold);
    outer.hasMatrix = true;
    outer.matrix.initTranslation(Point3<float>{10, 0, 0});
    outer.children.append(&transform);
    GGvBBoxTraversal traversal;
    traversal.initStacks();
    outer.traverse(traversal);
    expectBox(traversal.worldBox, boxOf(8, -2, -2, 12, 2, 2));
    const GBBoxStack* base = traversal.currentBBoxElement();
    ASSERT_NE(base, nullptr);
    expectBox(base->box, boxOf(8, -2, -2, 12, 2, 2));
    EXPECT_EQ(base->boxCount, 1);
    EXPECT_EQ(traversal.depth, 0);
}

TEST(GBBoxTraversalTest, SubtreeWithoutGeometryHasNoBox)
{
    const GPlayerHandle browser = GPlayer::create();
    GPlayer& player = *browser;
    GvNodeHandle group(new TestGroupNode);
    group->setBrowser(&player);
    BBox measured;
    EXPECT_FALSE(group->getBBox(measured));
    EXPECT_TRUE(measured.isEmpty());
}

TEST(GBBoxTraversalTest, DeclaredBoxesStandInForTheirChildren)
{
    struct Case {
        Point3<float> declaredSize;
        bool useDeclared;
        BBox expected;
    };
    const Case cases[] = {
        {{2, 2, 2}, true, boxOf(-1, -1, -1, 1, 1, 1)},      // the declared box, though the child is larger
        {{2, 2, 2}, false, boxOf(-5, -5, -5, 5, 5, 5)},     // measured
        {{-1, -1, -1}, true, boxOf(-5, -5, -5, 5, 5, 5)},   // no declared box: measured
    };
    for (const Case& c : cases) {
        GvNodeHandle hold(new TestGroupNode);
        auto& group = static_cast<TestGroupNode&>(*hold);
        group.bboxSize.setValue(c.declaredSize);
        auto* child = new TestBoxNode;
        child->box = boxOf(-5, -5, -5, 5, 5, 5);
        group.children.append(child);
        BBox measured;
        if (c.useDeclared)
            ASSERT_TRUE(GGvBBoxTraversal::declaredBBox(group, nullptr, measured));
        else
            ASSERT_TRUE(GGvBBoxTraversal::nodeBBox(group, nullptr, nullptr, nullptr, measured));
        expectBox(measured, c.expected);
    }
}

TEST(GBBoxTraversalTest, ElementsCountMergesAndPassOnTheChangingMark)
{
    GBBoxTraversal traversal;
    traversal.initStacks();
    traversal.addBox(BBox(), true);  // empty: ignored, flag and all
    traversal.addCenterSizeBox({0, 0, 0}, {-1, -1, -1});
    EXPECT_TRUE(traversal.worldBox.isEmpty());
    EXPECT_EQ(traversal.currentBBoxElement()->boxCount, 0);
    EXPECT_EQ(traversal.currentBBoxElement()->changing, 0);

    ++traversal.depth;
    GBBoxStack* inner = traversal.pushBBoxElement();
    ASSERT_NE(inner, nullptr);
    // Nothing collected: an empty box is not merged, but the changing mark still reaches the parent.
    const BBox merged = traversal.mergeBBoxIntoParentTransformed(scaleBy(3.0f), true);
    EXPECT_TRUE(merged.isEmpty());
    traversal.popAttributes();
    const GBBoxStack* base = traversal.currentBBoxElement();
    EXPECT_EQ(base->boxCount, 0);
    EXPECT_EQ(base->changing, 1);
    EXPECT_TRUE(base->box.isEmpty());

    ++traversal.depth;
    inner = traversal.pushBBoxElement();
    traversal.addBox(boxOf(0, 0, 0, 1, 2, 3), true);
    traversal.addBox(boxOf(-1, 0, 0, 0, 1, 1), false);
    EXPECT_EQ(inner->boxCount, 2);
    EXPECT_EQ(inner->changing, 1);
    traversal.mergeBBoxIntoParent(false);
    traversal.popAttributes();
    expectBox(base->box, boxOf(-1, 0, 0, 1, 2, 3));
    EXPECT_EQ(base->boxCount, 1);
}

TEST(GBBoxTraversalTest, ListBoxCoversEveryNode)
{
    GvMFNode nodes;
    auto* a = new TestBoxNode;
    a->box = boxOf(0, 0, 0, 1, 1, 1);
    auto* b = new TestBoxNode;
    b->box = boxOf(4, -1, 0, 5, 0, 2);
    nodes.append(a);
    nodes.append(nullptr);
    nodes.append(b);
    BBox measured;
    ASSERT_TRUE(GGvBBoxTraversal::listBBox(nodes, nullptr, measured));
    expectBox(measured, boxOf(0, -1, 0, 5, 1, 2));
}

}  // namespace
