/*
 * Picks primitives with a ray and checks what a detailed hit records. The box is first drawn by a
 * render traversal, which leaves it a shell, and is then picked through its group; the sphere is
 * picked directly, without being drawn. In both tests the picker's stacks and options are set up
 * before the ray and the walk, and the nearest hit is read afterwards.
 */
#include <gtest/gtest.h>

#include "geometry/GShell.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/geometry3d/GvSphere.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// A drawn Box picked at its centre through its triangles reports the front face of the shell it drew.
TEST(GvPrimitivePick, DetailedPickAtTheCentreOfADrawnBox)
{
    GvNodeHandle box(new GvBox);
    GvNodeHandle shape(new GvShape);
    auto* appearance = new GvAppearance;
    appearance->material.setValue(new GvMaterial);
    static_cast<GvShape&>(*shape).appearance.setValue(appearance);
    static_cast<GvShape&>(*shape).geometry.setValue(box.get());
    GvNodeHandle group(new GvGroup);
    static_cast<GvGroup&>(*group).children.append(shape.get());

    RecordingRenderState renderState;
    GGvglRenderTraversal render{&renderState};
    render.initStacks();
    // No camera is set up in this test, so view culling is turned off to keep the box from being
    // skipped before it has a shell.
    render.viewCulling = false;
    group->traverse(render);
    GShell* drawn = static_cast<GvBox&>(*box).getShell();
    ASSERT_NE(drawn, nullptr);

    GRaySelectTraversal picker;
    picker.initStacks();
    picker.precision = 1;
    picker.detailedHits = true;
    picker.recordPath = true;
    picker.setRay({0, 0, 10}, {0, 0, -10});
    group->traverse(picker);
    const GRayHit* hit = picker.nearestHit();
    ASSERT_NE(hit, nullptr);
    // The hit names the shell whose triangles were met, while the scene nodes are found in the
    // path, from the group at the front to the box at the back.
    EXPECT_EQ(hit->node, drawn);
    ASSERT_FALSE(hit->path.empty());
    EXPECT_EQ(hit->path.back(), box.get());
    EXPECT_EQ(hit->path.front(), group.get());
    EXPECT_NEAR(hit->point.x, 0.0f, 1e-5f);
    EXPECT_NEAR(hit->point.y, 0.0f, 1e-5f);
    EXPECT_NEAR(hit->point.z, 1.0f, 1e-5f);
    // Distance is a fraction of the ray's length, not scene units: from z = 10 to the face at z =
    // 1 is 9 of 20, or 0.45.
    EXPECT_NEAR(hit->distance, 0.45f, 1e-5f);
    EXPECT_NEAR(hit->normal.x, 0.0f, 1e-5f);
    EXPECT_NEAR(hit->normal.y, 0.0f, 1e-5f);
    EXPECT_NEAR(hit->normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(hit->faceNormal.z, 1.0f, 1e-5f);
    EXPECT_GE(hit->hitInfo[0], 0);
    EXPECT_GE(hit->hitInfo[1], 0);
    // The walk must take back its path entries, so none is left on the picker when it ends.
    EXPECT_EQ(picker.pathTop, nullptr);
}

// A sphere picked by its equation reports the normal of the point it was hit at.
TEST(GvPrimitivePick, DetailedSphereHitsCarryTheirNormal)
{
    GvNodeHandle sphere(new GvSphere);
    static_cast<GvSphere&>(*sphere).radius.setValue(2.0f);
    GRaySelectTraversal picker;
    picker.initStacks();
    picker.detailedHits = true;
    picker.setRay({1.2f, 0, 10}, {1.2f, 0, -10});
    sphere->traverse(picker);
    const GRayHit* hit = picker.nearestHit();
    ASSERT_NE(hit, nullptr);
    // With radius 2 and x = 1.2 the near side lies at z = sqrt(4 - 1.44) = 1.6. The normal is that
    // point divided by the radius, (0.6, 0, 0.8).
    EXPECT_NEAR(hit->localPoint.z, 1.6f, 1e-5f);
    EXPECT_NEAR(hit->normal.x, 0.6f, 1e-5f);
    EXPECT_NEAR(hit->normal.y, 0.0f, 1e-5f);
    EXPECT_NEAR(hit->normal.z, 0.8f, 1e-5f);
}

}  // namespace
