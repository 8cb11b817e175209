/*
 * Ray picking is tested from a single geometry node up to a shape nested in groups. Each traversal
 * test prepares the stacks, sets a ray from z = 0 to z = -10 and sends the traversal through nodes
 * that wrap a square at z = -5, then reads the collected hits. Two further tests call the
 * traversal's hit list and its box test directly, without nodes.
 */
#include <gtest/gtest.h>

#include "base/Matrix.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GRaySelectTraversal.h"

namespace {

// A unit square at z = -5 wrapped by a plain geometry node, picked under a shift along x.
TEST(GeometryPick, NearestFaceHitThroughTheCurrentMatrix)
{
    struct Case {
        float shiftX;
        float rayX;
        bool hit;
    };
    // The square covers x from shiftX to shiftX + 1. In the third case it lies at 10 to 11 while
    // the ray at 0.5 goes through its unshifted place, so a pick that ignored the matrix would
    // report a hit there and miss in the fourth case.
    const Case cases[] = {{0.0f, 0.5f, true}, {0.0f, 1.5f, false}, {10.0f, 0.5f, false}, {10.0f, 10.5f, true}};
    const Point3<float> points[] = {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}, {0, 1, -5}};
    const int32_t faces[] = {4, 0, 1, 2, 3};
    GvNodeHandle shell(new GShell(4, points, 5, faces));
    GvNodeHandle hold(new GvGeometryNode);
    auto& node = static_cast<GvGeometryNode&>(*hold);
    node.setShell(static_cast<GShell*>(shell.get()));

    for (const Case& c : cases) {
        GRaySelectTraversal traversal;
        traversal.initStacks();
        // The node is traversed without a parent, so the test goes one level down itself before
        // pushing the matrix; popAttributes closes that level after the checks.
        ++traversal.depth;
        Matrix shift;
        shift.initTranslation({c.shiftX, 0, 0});
        traversal.pushMatrix(shift);
        traversal.setRay({c.rayX, 0.5f, 0.0f}, {c.rayX, 0.5f, -10.0f});

        node.traverse(traversal);
        ASSERT_EQ(traversal.hits.size(), c.hit ? 1u : 0u) << c.shiftX << " " << c.rayX;
        if (c.hit) {
            // Triangle hits name the shell and end their path at its geometry node.
            EXPECT_EQ(traversal.hits[0].node, shell.get());
            EXPECT_EQ(traversal.hits[0].path, std::vector<GvNode*>{&node});
            // The distance is a fraction of the ray, not a length: the square is 5 units along a
            // ray of 10, which gives 0.5.
            EXPECT_FLOAT_EQ(traversal.hits[0].distance, 0.5f);
            EXPECT_FLOAT_EQ(traversal.hits[0].point.z, -5.0f);
        }
        // The path has to be unwound after a miss as well as after a hit.
        EXPECT_EQ(traversal.pathTop, nullptr);
        traversal.popAttributes();
    }
}

TEST(GeometryPick, NearestOnlyKeepsTheCloserHitWhateverTheOrder)
{
    GRaySelectTraversal traversal;
    // 0.7 is kept at first, 0.2 replaces it, and 0.9 is dropped for being farther, so one hit
    // remains.
    traversal.addHit(nullptr, 0.7f);
    traversal.addHit(nullptr, 0.2f);
    traversal.addHit(nullptr, 0.9f);
    ASSERT_EQ(traversal.hits.size(), 1u);
    EXPECT_FLOAT_EQ(traversal.hits[0].distance, 0.2f);
}

TEST(GeometryPick, RayHitsBBoxWithinNearAndFar)
{
    GRaySelectTraversal traversal;
    traversal.initStacks();
    traversal.setRay({0, 0, 0}, {0, 0, -10});
    EXPECT_TRUE(traversal.rayHitsBBox({0, 0, -5}, {1, 1, 1}));
    EXPECT_FALSE(traversal.rayHitsBBox({0, 0, 5}, {1, 1, 1}));   // behind the start
    EXPECT_FALSE(traversal.rayHitsBBox({0, 0, -20}, {1, 1, 1}));  // beyond the far end
    // This box is at a depth the ray does reach but 3 units to the side, so it is not the near or
    // far limit that rejects it.
    EXPECT_FALSE(traversal.rayHitsBBox({3, 0, -5}, {1, 1, 1}));
}

// A hit on a shape's geometry names the groups and the Shape above it, root first; the appearance is not
// visited by picking.
TEST(GeometryPick, HitPathNamesTheShapeAndItsGroups)
{
    const Point3<float> points[] = {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}, {0, 1, -5}};
    const int32_t faces[] = {4, 0, 1, 2, 3};
    GvNodeHandle shell(new GShell(4, points, 5, faces));
    GvNodeHandle geometry(new GvGeometryNode);
    static_cast<GvGeometryNode&>(*geometry).setShell(static_cast<GShell*>(shell.get()));
    GvNodeHandle appearance(new GvAppearance);
    GvNodeHandle shape(new GvShape);
    static_cast<GvShape&>(*shape).geometry.setValue(geometry.get());
    static_cast<GvShape&>(*shape).appearance.setValue(appearance.get());
    GvNodeHandle inner(new GvGroup);
    static_cast<GvGroup&>(*inner).children.append(shape.get());
    GvNodeHandle outer(new GvGroup);
    static_cast<GvGroup&>(*outer).children.append(inner.get());

    GRaySelectTraversal traversal;
    traversal.initStacks();
    traversal.setRay({0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, -10.0f});
    outer->traverse(traversal);
    ASSERT_EQ(traversal.hits.size(), 1u);
    EXPECT_EQ(traversal.hits[0].node, shell.get());
    // The shell appears only as the hit's node; the path stops at the geometry node that holds it.
    EXPECT_EQ(traversal.hits[0].path, (std::vector<GvNode*>{outer.get(), inner.get(), shape.get(), geometry.get()}));
    EXPECT_EQ(traversal.currentAppearance, nullptr);
    EXPECT_EQ(traversal.pathTop, nullptr);
}

}  // namespace
