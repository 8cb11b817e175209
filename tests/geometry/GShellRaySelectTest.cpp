#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/GPolyline.h"
#include "geometry/GShell.h"
#include "geometry/GShellRaySelect.h"
#include "traversal/GRaySelectTraversal.h"
#include "ShellTestSupport.h"

using shelltest::Held;

namespace {

// The triangle (0,0,-5) (1,0,-5) (0,1,-5), facing +z, with a colour and a texture coordinate per vertex.
Held<GShell> triangle()
{
    const Point3<float> points[] = {{0, 0, -5}, {1, 0, -5}, {0, 1, -5}};
    const int32_t faces[] = {3, 0, 1, 2};
    Held<GShell> shell(3, points, 4, faces);
    const Point3<float> colours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    shell->copyColors(3, colours);
    const Point3<float> coordinates[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    shell->setTexCoords2(0, 3, coordinates);
    return shell;
}

GRaySelectTraversal& aimed(GRaySelectTraversal& traversal, const Point3<float>& from, const Point3<float>& to)
{
    traversal.initStacks();
    traversal.setRay(from, to);
    return traversal;
}

TEST(GShellRaySelect, TriangleHitsWithDetails)
{
    Held<GShell> shell = triangle();
    GRaySelectTraversal traversal;
    aimed(traversal, {1, 0, 5}, {1, 0, -15}).detailedHits = true;
    // Exactly on the second vertex.
    ASSERT_EQ(raySelectShell(*shell, traversal), 1);
    ASSERT_EQ(traversal.hits.size(), 1u);
    const GRayHit& hit = traversal.hits[0];
    EXPECT_EQ(hit.node, shell.get());
    EXPECT_FLOAT_EQ(hit.barycentric[0], 1.0f);
    EXPECT_FLOAT_EQ(hit.barycentric[1], 0.0f);
    EXPECT_FLOAT_EQ(hit.distance, 0.5f);
    EXPECT_EQ(hit.hitInfo[0], 0);
    EXPECT_EQ(hit.hitInfo[2], 1);
    EXPECT_FLOAT_EQ(hit.colour.y, 1.0f);
    EXPECT_EQ(hit.texCoordSetCount, 1);
    EXPECT_FLOAT_EQ(hit.texCoords[0].x, 1.0f);
    EXPECT_FLOAT_EQ(hit.normal.z, 1.0f);

    // Inside, between the vertices: the weights mix the colours.
    GRaySelectTraversal inside;
    aimed(inside, {0.25f, 0.5f, 5}, {0.25f, 0.5f, -15}).detailedHits = true;
    ASSERT_EQ(raySelectShell(*shell, inside), 1);
    EXPECT_NEAR(inside.hits[0].colour.x, 0.25f, 1e-6f);
    EXPECT_NEAR(inside.hits[0].colour.y, 0.25f, 1e-6f);
    EXPECT_NEAR(inside.hits[0].colour.z, 0.5f, 1e-6f);
    EXPECT_NEAR(inside.hits[0].localPoint.x, 0.25f, 1e-6f);
}

TEST(GShellRaySelect, SolidAndPrecision)
{
    struct Case {
        const char* name;
        int32_t solid;
        int32_t clockwise;
        int32_t precision;
        float fromZ;
        bool hit;
        float distance;
    };
    // The ray runs from fromZ through z = -5 to twice as far.
    const Case cases[] = {
        {"front, solid", 1, 0, 1, 5.0f, true, 0.5f},
        {"from behind, solid", 1, 0, 1, -15.0f, false, 0.0f},
        {"from behind, not solid", 0, 0, 1, -15.0f, true, 0.5f},
        {"clockwise faces the other way", 1, 1, 1, -15.0f, true, 0.5f},
        {"precision 0: the box's entry", 1, 0, 0, -15.0f, true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held<GShell> shell = triangle();
        GRaySelectTraversal traversal;
        aimed(traversal, {0.25f, 0.25f, c.fromZ}, {0.25f, 0.25f, -5.0f - (c.fromZ + 5.0f)});
        traversal.solid = c.solid;
        traversal.clockwise = c.clockwise;
        traversal.precision = c.precision;
        EXPECT_EQ(raySelectShell(*shell, traversal), c.hit ? 1 : 0);
        ASSERT_EQ(traversal.hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_FLOAT_EQ(traversal.hits[0].distance, c.distance);
        }
    }
}

// A line 100 units in front of the eye is picked only within sqrt(100^2 x 5e-5) ~ 0.71 of the ray.
TEST(GShellRaySelect, PolylinesArePickedWithinAViewDependentTolerance)
{
    for (const float offset : {1.0f, 0.5f}) {
        Held<GPolyline> line;
        const Point3<float> points[] = {{-5, offset, -100}, {5, offset, -100}};
        line->setVertices(2, points);
        const int32_t faces[] = {2, 0, 1};
        line->setFaces(3, faces);
        GRaySelectTraversal traversal;
        aimed(traversal, {0, 0, 0}, {0, 0, -200});
        EXPECT_EQ(raySelectShell(*line, traversal), offset < 0.7f ? 1 : 0) << offset;
        if (!traversal.hits.empty()) {
            EXPECT_EQ(traversal.hits[0].hitInfo[0], 0);
            EXPECT_EQ(traversal.hits[0].hitInfo[1], 0);
            EXPECT_EQ(traversal.hits[0].hitInfo[2], 1);
            EXPECT_FLOAT_EQ(traversal.hits[0].distance, 0.5f);
        }
        // Lines never collide.
        traversal.hits.clear();
        traversal.pickMode = GRaySelectTraversal::kPickCollision;
        EXPECT_EQ(raySelectShell(*line, traversal), 0);
    }
}

TEST(GShellRaySelect, RayAgainstCylinder)
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    // Across a unit cylinder along y from x = -5.
    ASSERT_TRUE(rayCylinderIntersect({-5, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1.0f, t0, t1));
    EXPECT_NEAR(t0, 4.0f, 1e-5f);
    EXPECT_NEAR(t1, 6.0f, 1e-5f);
    EXPECT_FALSE(rayCylinderIntersect({-5, 0, 2}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1.0f, t0, t1));
    // Along the axis: inside or not, over the whole ray.
    EXPECT_TRUE(rayCylinderIntersect({0.5f, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, 1.0f, t0, t1));
    EXPECT_EQ(t1, std::numeric_limits<float>::max());
    EXPECT_FALSE(rayCylinderIntersect({2, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, 1.0f, t0, t1));
}

}  // namespace
