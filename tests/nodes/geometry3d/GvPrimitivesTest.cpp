/*
 * Exercises the box, cone, cylinder and sphere nodes from their fields through shell building to
 * drawing and picking. The early tests work on the nodes directly and check tessellation, bounds,
 * containment and when a shell is built or dropped. The render tests share a fixture that draws
 * shapes into a recording render state and then looks through the recorded calls. The last test
 * sends rays at undrawn nodes. Much of the checking turns on whether getShell is null, since a
 * shell is built on demand and dropped when a field that shapes it changes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/GBuildShellTraversal.h"
#include "geometry/GShell.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/geometry3d/GvCone.h"
#include "nodes/geometry3d/GvCylinder.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry3d/GvSphere.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// The face list holds a count followed by that many vertex indices, and a negative count marks an
// entry to step over without counting. The magnitude gives the step, so {4,0,1,2,3,-3,4,5,6} is
// read at positions 0 and 5 and gives 1. The added 1 covers the count itself and keeps the loop
// moving.
int32_t outerFaces(const GShell& shell)
{
    int32_t count = 0;
    for (int32_t at = 0; at < shell.faces.getCount(); at += std::abs(shell.faces[at]) + 1)
        count += shell.faces[at] > 0 ? 1 : 0;
    return count;
}

// The shell a node builds under a traversal of the given tessellation level.
GShell& builtAt(GvGeometryNode& node, int32_t level)
{
    GTraversal traversal;
    traversal.primitiveTessellation = level;
    node.buildShell(traversal);
    // The shell is reached through the node, not the local traversal, so the reference outlives
    // this call but is good only while the node lives and keeps this shell.
    return *node.getShell();
}

TEST(GvPrimitives, TessellationLevelSetsTheSegments)
{
    struct Case {
        int32_t level;
        int32_t vertices;
        int32_t faces;
    };
    // One plain vertex per tuple: 25 x 13 for 24 x 12 segments, 4 x 2 for 3 x 1.
    const Case spheres[] = {{32, 25 * 13, 288}, {4, 4 * 2, 3}, {1, 2 * 2, 1}};
    // The vertex grid has one more column and row than it has segments, because the seam is stored
    // twice: 24 x 12 segments give 325 vertices and 288 faces. Level 1 comes down to a single
    // segment each way, with four vertices and one face.
    for (const Case& c : spheres) {
        GvNodeHandle held(new GvSphere);
        const GShell& shell = builtAt(static_cast<GvGeometryNode&>(*held), c.level);
        EXPECT_EQ(shell.vertices.getCount(), c.vertices) << c.level;
        EXPECT_EQ(outerFaces(shell), c.faces) << c.level;
    }
    // 32 side quads and two caps over rings of 33.
    GvNodeHandle cylinder(new GvCylinder);
    const GShell& cylinderShell = builtAt(static_cast<GvGeometryNode&>(*cylinder), 32);
    EXPECT_EQ(cylinderShell.vertices.getCount(), 4 * 33);
    EXPECT_EQ(outerFaces(cylinderShell), 34);
    GvNodeHandle cone(new GvCone);
    // Level 0 still gives a closed count of 13 faces, so it is not taken as zero segments.
    EXPECT_EQ(outerFaces(builtAt(static_cast<GvGeometryNode&>(*cone), 0)), 13);
    GvNodeHandle box(new GvBox);
    const GShell& boxShell = builtAt(static_cast<GvGeometryNode&>(*box), 32);
    // Corners are not shared between sides: 6 faces of 4 corners make 24 vertices, not 8.
    EXPECT_EQ(boxShell.vertices.getCount(), 24);
    EXPECT_EQ(outerFaces(boxShell), 6);
    EXPECT_TRUE(static_cast<GvGeometryNode&>(*box).isPrimitiveShell());
}

// Boxes and containment come from the fields; no shell is built for them.
TEST(GvPrimitives, BoxesAndContainmentFromTheFields)
{
    GvNodeHandle boxHeld(new GvBox);
    auto& box = static_cast<GvBox&>(*boxHeld);
    GvNodeHandle coneHeld(new GvCone);
    auto& cone = static_cast<GvCone&>(*coneHeld);
    GvNodeHandle cylinderHeld(new GvCylinder);
    auto& cylinder = static_cast<GvCylinder&>(*cylinderHeld);
    GvNodeHandle sphereHeld(new GvSphere);
    auto& sphere = static_cast<GvSphere&>(*sphereHeld);
    // A zero size and negative lengths are set on purpose, to see that the bounds still come out
    // with minimum not above maximum.
    box.size.setValue(Point3<float>{0, 0, 0});
    cone.bottomRadius.setValue(-3.0f);
    cylinder.radius.setValue(2.0f);
    cylinder.height.setValue(-4.0f);
    sphere.radius.setValue(1.5f);

    struct Case {
        GvGeometryNode* node;
        Point3<float> minimum;
        Point3<float> maximum;
    };
    // Extents use the magnitude of the field: bottomRadius -3 gives -3 to 3, and height -4 gives
    // -2 to 2. The empty box still reports success, with both corners at the origin.
    const Case boxes[] = {{&box, {0, 0, 0}, {0, 0, 0}},
                          {&cone, {-3, -1, -3}, {3, 1, 3}},
                          {&cylinder, {-2, -2, -2}, {2, 2, 2}},
                          {&sphere, {-1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}}};
    for (const Case& c : boxes) {
        BBox measured;
        ASSERT_TRUE(c.node->getBBox(measured));
        EXPECT_EQ(measured.minimum.x, c.minimum.x) << c.node->getType().name();
        EXPECT_EQ(measured.minimum.y, c.minimum.y);
        EXPECT_EQ(measured.maximum.z, c.maximum.z);
        EXPECT_EQ(c.node->getShell(), nullptr);
    }

    cylinder.height.setValue(4.0f);
    struct Inside {
        GvGeometryNode* node;
        Point3<float> point;
        bool outside;
    };
    // The cylinder now has radius 2 and height 4. Its point (1.5, 0, 1.5) is within the bounding
    // box but 2.12 from the axis, so it is outside. For the sphere of radius 1.5, (1, 1, 0) is
    // 1.41 from the centre and (1.1, 1.1, 0) is 1.56.
    const Inside points[] = {{&box, {0, 0, 0}, false},         {&box, {0, 0, 0.01f}, true},
                             {&cylinder, {1.9f, 1.9f, 0}, false}, {&cylinder, {1.5f, 0, 1.5f}, true},
                             {&cylinder, {0, 2.1f, 0}, true},     {&sphere, {1, 1, 0}, false},
                             {&sphere, {1.1f, 1.1f, 0}, true}};
    for (const Inside& c : points)
        EXPECT_EQ(c.node->isOutside(c.point), c.outside) << c.node->getType().name() << " " << c.point.x;

    // A cone answers from its shell's bounds: inside the box but outside the cone is not outside.
    GvNodeHandle plainCone(new GvCone);
    auto& bounded = static_cast<GvCone&>(*plainCone);
    // The shell has to exist before the containment checks, since the cone's answer is taken from
    // it.
    builtAt(bounded, 16);
    // At y = 0.9 the default cone is only 0.05 wide, so x = 0.9 is far off its surface, yet inside
    // the bounds of -1 to 1.
    EXPECT_FALSE(bounded.isOutside({0.9f, 0.9f, 0.0f}));
    EXPECT_TRUE(bounded.isOutside({0.0f, 1.5f, 0.0f}));
}

TEST(GvPrimitives, FieldChangesDropTheShellExceptMetadataAndQuality)
{
    GvNodeHandle held(new GvSphere);
    auto& sphere = static_cast<GvSphere&>(*held);
    builtAt(sphere, 8);
    sphere.useTransparentQuality.setValue(2);
    // The test passes the change notice itself after setting the field. For metadata below, the
    // notice alone is sent, with no new value.
    sphere.fieldChanged(&sphere.useTransparentQuality);
    EXPECT_NE(sphere.getShell(), nullptr);
    sphere.fieldChanged(&sphere.metadata);
    EXPECT_NE(sphere.getShell(), nullptr);
    sphere.radius.setValue(3.0f);
    sphere.fieldChanged(&sphere.radius);
    EXPECT_EQ(sphere.getShell(), nullptr);
    // The first vertex is the bottom pole, so y = -3 shows that the rebuilt shell uses the new
    // radius.
    EXPECT_FLOAT_EQ(builtAt(sphere, 8).vertices[0].y, -3.0f);
}

// Geometry walks other than shell building leave the shell unbuilt; shell building merges the primitive.
TEST(GvPrimitives, OnlyShellBuildingWalksBuildTheShell)
{
    GvNodeHandle held(new GvBox);
    auto& box = static_cast<GvBox&>(*held);
    GTraversal plain;
    // Both kinds of walk return 0, so the result does not tell whether a shell was built; getShell
    // and the builder's output do.
    EXPECT_EQ(box.doGeometry(plain), 0);
    EXPECT_EQ(box.getShell(), nullptr);

    // Set away from its default so that the builder's solid value of 0 can be seen to come from
    // the node.
    box.solid.setValue(false);
    GBuildShellTraversal builder;
    builder.initStacks();
    EXPECT_EQ(box.doGeometry(builder), 0);
    EXPECT_EQ(builder.solid, 0);
    ASSERT_NE(builder.outputShell(), nullptr);
    EXPECT_EQ(builder.outputShell()->vertices.getCount(), 24);
    EXPECT_EQ(outerFaces(*builder.outputShell()), 6);
}

// Draws shapes through one traversal per test, with state calls recorded as text. Tests call
// shapeOf to wrap a geometry node, traverse the result and search the recorded lines.
class PrimitiveRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        traversal.initStacks();
        traversal.viewCulling = false;
    }

    // A shape around geometry with a white material of the given transparency.
    GvNodeHandle shapeOf(GvNode* geometry, float transparency)
    {
        GvNodeHandle shape(new GvShape);
        auto* appearance = new GvAppearance;
        auto* material = new GvMaterial;
        material->transparency.setValue(transparency);
        appearance->material.setValue(material);
        static_cast<GvShape&>(*shape).appearance.setValue(appearance);
        static_cast<GvShape&>(*shape).geometry.setValue(geometry);
        // Kept to the end of the test: the traversal remembers the last appearance by address.
        shapes.push_back(shape);
        return shape;
    }

    bool sawCulling(const std::string& call) const
    {
        // A call must match a whole recorded line. Lines pile up over draws, so a test has to
        // clear them first or an earlier draw could satisfy the search.
        for (const std::string& line : renderState.calls) {
            if (line == call)
                return true;
        }
        return false;
    }

    // Declared first and so destroyed last: the shapes and their appearances outlive the traversal
    // below.
    std::vector<GvNodeHandle> shapes;
    RecordingRenderState renderState;
    // Takes the address of renderState, which therefore has to be declared above it.
    GGvglRenderTraversal traversal{&renderState};
};

// A material too transparent to draw culls a box but not the round primitives; an opaque one culls back
// faces exactly when the primitive is solid.
TEST_F(PrimitiveRender, SolidSetsCullingAndInvisibleMaterialsAnswerByKind)
{
    struct Case {
        GvGeometryNode* geometry;
        int32_t invisibleAnswer;
    };
    GvNodeHandle box(new GvBox);
    GvNodeHandle cone(new GvCone);
    GvNodeHandle cylinder(new GvCylinder);
    GvNodeHandle sphere(new GvSphere);
    // The table holds plain pointers; the four handles above keep the nodes alive while it is
    // used.
    const Case cases[] = {{static_cast<GvGeometryNode*>(box.get()), -4},
                          {static_cast<GvGeometryNode*>(cone.get()), 0},
                          {static_cast<GvGeometryNode*>(cylinder.get()), 0},
                          {static_cast<GvGeometryNode*>(sphere.get()), 0}};
    for (const Case& c : cases) {
        const wchar_t* name = c.geometry->getType().name();
        renderState.calls.clear();
        // At transparency 1 the box answers -4 and the round primitives 0, so a caller cannot read
        // 0 as proof that something was drawn. The shell is expected to exist afterwards in either
        // case.
        EXPECT_EQ(shapeOf(c.geometry, 1.0f)->traverse(traversal), c.invisibleAnswer) << name;
        EXPECT_FALSE(sawCulling("setCulling 1 0")) << name;
        ASSERT_NE(c.geometry->getShell(), nullptr) << name;

        for (const bool solid : {true, false}) {
            // Without this, the culling line of the solid pass would still be there when the
            // non-solid pass is checked.
            renderState.calls.clear();
            c.geometry->solid.setValue(solid);
            shapeOf(c.geometry, 0.0f)->traverse(traversal);
            EXPECT_TRUE(sawCulling(solid ? "setCulling 1 0" : "setCulling 0 0")) << name << " " << solid;
            EXPECT_EQ(traversal.solid, solid ? 1 : 0) << name;
            EXPECT_EQ(c.geometry->isSolid(), solid) << name;
        }
    }
}

// With transparency sorting on, half-transparent primitives and face sets wait in the queue like any other
// geometry.
TEST_F(PrimitiveRender, TransparentGeometryGoesToTheQueue)
{
    // Has to be set before the shapes are traversed, as the choice between drawing and queueing is
    // made during that walk.
    traversal.sortTransparent = 1;
    auto* faces = new GvIndexedFaceSet;
    auto* coordinate = new GvCoordinate;
    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    coordinate->point.setValues(3, points);
    faces->coord.setValue(coordinate);
    const int32_t index[] = {0, 1, 2, -1};
    faces->coordIndex.setValues(4, index);
    for (GvGeometryNode* geometry : {static_cast<GvGeometryNode*>(new GvBox),
                                     static_cast<GvGeometryNode*>(new GvSphere),
                                     static_cast<GvGeometryNode*>(faces)}) {
        // The local handle ends with each pass, but the fixture's list keeps the shape and its
        // geometry alive until the queue is drawn after the loop.
        GvNodeHandle shape = shapeOf(geometry, 0.5f);
        EXPECT_EQ(shape->traverse(traversal), GvGeometryNode::kQueuedTransparent) << geometry->getType().name();
    }
    EXPECT_EQ(traversal.transparentCount(), 3);
    // Drawing the queue also empties it, so the three entries are not drawn again by a later call.
    traversal.drawTransparentQueue(0);
    EXPECT_EQ(traversal.transparentCount(), 0);
}

// Rays along -z from z = 10 to z = -10 at a given x; the sphere is picked by its equation, so a ray just
// inside its silhouette hits where a tessellated sphere would be missed.
TEST(GvPrimitives, PicksHitTheSurfaceNearestTheRayStart)
{
    struct Case {
        const char* name;
        GvNodeHandle node;
        float x;
        bool hit;
        float distance;
    };
    // Distances are fractions of the 20-unit ray: a surface at z = 1 gives 9 / 20 = 0.45. At x =
    // 0.9999 the sphere is met at z = 0.014, which gives 0.4993 and passes as 0.5 within the
    // tolerance of 1e-3. The default box ends at x = 1, so 1.5 misses.
    const Case cases[] = {{"box", GvNodeHandle(new GvBox), 0.5f, true, 0.45f},
                          {"box", GvNodeHandle(new GvBox), 1.5f, false, 0.0f},
                          {"cylinder", GvNodeHandle(new GvCylinder), 0.0f, true, 0.45f},
                          {"sphere", GvNodeHandle(new GvSphere), 0.0f, true, 0.45f},
                          {"sphere", GvNodeHandle(new GvSphere), 0.9999f, true, 0.5f},
                          {"sphere", GvNodeHandle(new GvSphere), 1.001f, false, 0.0f}};
    for (const Case& c : cases) {
        // A new traversal for each case starts with no hits, so the count below belongs to this
        // ray alone.
        GRaySelectTraversal traversal;
        traversal.initStacks();
        traversal.setRay({c.x, 0.0f, 10.0f}, {c.x, 0.0f, -10.0f});
        c.node->traverse(traversal);
        // The ray also leaves through the far side, but one hit per primitive is expected, not
        // two.
        ASSERT_EQ(traversal.hits.size(), c.hit ? 1u : 0u) << c.name << " " << c.x;
        if (c.hit) {
            // The sphere answers by its equation, the others through their shell under their own path entry.
            const GRayHit& hit = traversal.hits[0];
            EXPECT_TRUE(hit.node == c.node.get() || (!hit.path.empty() && hit.path.back() == c.node.get())) << c.name;
            EXPECT_NEAR(traversal.hits[0].distance, c.distance, 1e-3f) << c.name << " " << c.x;
        }
        // Checked after misses as well as hits: the path must be unwound either way.
        EXPECT_EQ(traversal.pathTop, nullptr);
    }
}

}  // namespace
