#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvWWWAnchorElement.h"
#include "traversal/TraversalTestNodes.h"
#include "vrml/GvNode.h"

namespace {

std::vector<float> distancesOf(const GRaySelectTraversal& traversal)
{
    std::vector<float> out;
    for (const GRayHit& hit : traversal.hits)
        out.push_back(hit.distance);
    return out;
}

GRayHit hitAt(float distance, int32_t tag)
{
    GRayHit hit;
    hit.distance = distance;
    hit.instanceIndex = tag;
    return hit;
}

TEST(GRaySelectTraversal, NearestHitAndSortPreferTheEarlierOfEqualDistances)
{
    GRaySelectTraversal traversal;
    traversal.nearestOnly = false;
    EXPECT_EQ(traversal.nearestHit(), nullptr);
    traversal.addHit(hitAt(5.0f, 0));
    traversal.addHit(hitAt(2.0f, 1));
    traversal.addHit(hitAt(2.0f, 2));
    ASSERT_NE(traversal.nearestHit(), nullptr);
    EXPECT_EQ(traversal.nearestHit()->instanceIndex, 1);

    traversal.sortHits();
    EXPECT_EQ(distancesOf(traversal), (std::vector<float>{2.0f, 2.0f, 5.0f}));
    EXPECT_EQ(traversal.hits[0].instanceIndex, 1);
    EXPECT_EQ(traversal.hits[1].instanceIndex, 2);
    // A strict weak ordering: equal hits are never "less" either way.
    EXPECT_FALSE(rayHitNearer(traversal.hits[0], traversal.hits[1]));
    EXPECT_FALSE(rayHitNearer(traversal.hits[1], traversal.hits[0]));
}

TEST(GRaySelectTraversal, NearestOnlyModes)
{
    struct Case {
        const char* name;
        bool lastHitWins;
        std::vector<float> offered;
        int32_t keptTag;
        float far;
    };
    const Case cases[] = {
        {"the nearer replaces", false, {0.7f, 0.2f, 0.9f}, 1, 0.2f},
        {"an equal hit is dropped", false, {0.4f, 0.4f}, 0, 0.4f},
        {"the last wins even farther", true, {0.2f, 0.7f}, 1, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GRaySelectTraversal traversal;
        traversal.lastHitWins = c.lastHitWins;
        for (size_t i = 0; i < c.offered.size(); ++i)
            traversal.addHit(hitAt(c.offered[i], static_cast<int32_t>(i)));
        ASSERT_EQ(traversal.hits.size(), 1u);
        EXPECT_EQ(traversal.hits[0].instanceIndex, c.keptTag);
        // Farther geometry is rejected from now on.
        EXPECT_FLOAT_EQ(traversal.rayFar, c.far);
    }
}

TEST(GRaySelectTraversal, SlabAndSphereTests)
{
    BBox box;
    box.minimum = {0, 0, 0};
    box.maximum = {1, 1, 1};
    double near = 0.0;
    double far = 10.0;
    // Parallel to the x = 0 face, starting 1e-11 outside it: still within the slab.
    EXPECT_TRUE(GRaySelectTraversal::slabTest(box, {-1e-11f, 0.5f, 5.0f}, {0, 0, -1}, near, far));
    EXPECT_DOUBLE_EQ(near, 4.0);
    EXPECT_DOUBLE_EQ(far, 5.0);
    near = 0.0;
    far = 10.0;
    EXPECT_FALSE(GRaySelectTraversal::slabTest(box, {-1e-3f, 0.5f, 5.0f}, {0, 0, -1}, near, far));

    float t = 0.0f;
    // From the centre the far side; from the surface the far side as well, never the start itself.
    EXPECT_TRUE(GRaySelectTraversal::raySphereIntersect({0, 0, 0}, {0, 0, -1}, 1.0f, {0, 0, 0}, t));
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_TRUE(GRaySelectTraversal::raySphereIntersect({0, 0, 1}, {0, 0, -1}, 1.0f, {0, 0, 0}, t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_TRUE(GRaySelectTraversal::raySphereIntersect({0, 0, 5}, {0, 0, -1}, 1.0f, {0, 0, 0}, t));
    EXPECT_FLOAT_EQ(t, 4.0f);
    EXPECT_FALSE(GRaySelectTraversal::raySphereIntersect({2, 0, 5}, {0, 0, -1}, 1.0f, {0, 0, 0}, t));
}

TEST(GRaySelectTraversal, BoxPicksAndUndeclaredBoxes)
{
    GRaySelectTraversal traversal;
    traversal.initStacks();
    traversal.setRay({0, 0, 10}, {0, 0, -10});
    // No declared box: never rejected, even far off the ray.
    EXPECT_TRUE(traversal.rayHitsBBox({50, 0, 0}, {-1, -1, -1}));
    EXPECT_FALSE(traversal.rayHitsBBox({50, 0, 0}, {1, 1, 1}));

    BBox box;
    box.minimum = {-1, -1, -1};
    box.maximum = {1, 1, 1};
    GRayHit record;
    Point3<float> start;
    Point3<float> direction;
    Matrix flat;
    flat.scale({1, 0, 1});
    ++traversal.depth;
    traversal.pushMatrix(flat);
    EXPECT_FALSE(traversal.pickBoxInto(nullptr, box, start, direction, record));
    traversal.popAttributes();

    traversal.precision = 0;
    EXPECT_TRUE(traversal.pickBox(nullptr, box));
    ASSERT_EQ(traversal.hits.size(), 1u);
    EXPECT_FLOAT_EQ(traversal.hits[0].distance, 0.45f);
    EXPECT_FLOAT_EQ(traversal.hits[0].point.z, 1.0f);
    EXPECT_FLOAT_EQ(traversal.hits[0].localPoint.z, 1.0f);
}

// The sensors of the innermost level at the hit are those pushed at its depth; outer levels are left out.
TEST(GRaySelectTraversal, HitsCarryTheInnermostSensors)
{
    GvNodeHandle outer(new TestBoxNode);
    GvNodeHandle first(new TestBoxNode);
    GvNodeHandle second(new TestBoxNode);
    GRaySelectTraversal traversal;
    traversal.initStacks();
    traversal.registerWWWElements();
    traversal.nearestOnly = false;
    const auto push = [&](GvNode* node) {
        auto* element = traversal.allocateElement<GvWWWAnchorElement>();
        ASSERT_NE(element, nullptr);
        element->node = node;
        traversal.pushAttribute(GvWWWAnchorElement::stackIndex(), element);
    };
    ++traversal.depth;
    push(outer.get());
    ++traversal.depth;
    push(first.get());
    push(second.get());
    traversal.addHit(hitAt(1.0f, 0));
    traversal.popAttributes();
    traversal.addHit(hitAt(1.0f, 1));
    traversal.popAttributes();
    traversal.addHit(hitAt(1.0f, 2));

    ASSERT_EQ(traversal.hits.size(), 3u);
    std::vector<GvNode*> inner = traversal.hits[0].sensors;
    std::sort(inner.begin(), inner.end());
    std::vector<GvNode*> expected{first.get(), second.get()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inner, expected);
    EXPECT_EQ(traversal.hits[1].sensors, std::vector<GvNode*>{outer.get()});
    EXPECT_TRUE(traversal.hits[2].sensors.empty());
}

}  // namespace
