// Transform and MatrixTransform draw and pick their children the way a Group does (declared-box culling,
// occlusion queries, scoped lights, sensors), with their matrix pushed first.

#include <gtest/gtest.h>

#include <functional>

#include "base/Matrix.h"
#include "nodes/grouping/GvMatrixTransform.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// Counts its draws and keeps the model matrix's z translation it was drawn under.
class DrawProbe : public GvChildNode {
    RT_DECLARE_TYPE(DrawProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        ++draws;
        // This unchecked cast relies on the probe being drawn by a traversal that derives from
        // GGeometryTraversal, as the render traversals in these tests do.
        const Matrix* model = static_cast<GGeometryTraversal&>(traversal).getMatrix();
        seenZ = model != nullptr ? (*model)(3, 2) : 0.0f;
        // 7 is an arbitrary mark: a group that returns it has passed on its child's answer, which
        // sets it apart from the -4 of a culled group.
        return 7;
    }

    int32_t draws = 0;
    float seenZ = 0.0f;
};

RT_DEFINE_TYPE(DrawProbe, GvChildNode)

// A unit cube around the origin that reports a hit where the local ray enters it.
class PickProbe : public GvChildNode {
    RT_DECLARE_TYPE(PickProbe);

    int32_t doRaySelect(GTraversal& traversal) override
    {
        auto& picker = static_cast<GRaySelectTraversal&>(traversal);
        ++visits;
        float entry = 0.0f;
        // The box is given by center and size, so it spans -0.5 to 0.5 on each axis. The test is
        // done in local coordinates, which is why a moved group shifts the hit.
        if (!picker.rayHitsBBox({0, 0, 0}, {1, 1, 1}, &entry))
            return 0;
        picker.addHit(this, entry);
        return 1;
    }

    int32_t visits = 0;
};

RT_DEFINE_TYPE(PickProbe, GvChildNode)

GCamera lookingDownMinusZ()
{
    GCamera c;
    c.eye = {0.0f, 0.0f, 0.0f};
    c.target = {0.0f, 0.0f, -1.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.windowWidth = 2.0;
    c.windowHeight = 2.0;
    c.nearDistance = 0.01;
    // The far distance separates the cases below: a group at z -5 is within view, one at z -20 is
    // beyond it.
    c.farDistance = 10.0;
    return c;
}

// A placed group (Transform or MatrixTransform) moved by (0, 0, z).
struct Placed {
    const char* name;
    // Returns a newly allocated node, which the caller puts into a handle at once.
    std::function<GvGroup*(float z)> make;
};

// Both entries give the same placement, one through a translation field and one through a full
// matrix, so the same cases and expected results apply to both.
const Placed kPlaced[] = {
    {"Transform",
     [](float z) -> GvGroup* {
         auto* node = new GvTransform;
         node->translation.setValue(0.0f, 0.0f, z);
         return node;
     }},
    {"MatrixTransform",
     [](float z) -> GvGroup* {
         auto* node = new GvMatrixTransform;
         Matrix m;
         m.initTranslation(Point3<float>{0.0f, 0.0f, z});
         node->matrix.setValue(m);
         return node;
     }},
};

TEST(GvPlacedGroup, DeclaredBoxIsCulledInTheGroupsOwnCoordinates)
{
    struct Case {
        const char* name;
        float z;
        Point3<float> center;
        Point3<float> size;
        int32_t samples;  // occlusion query answer; -1 none
        int32_t result;
    };
    // Occlusion threshold 10.
    const Case cases[] = {
        {"moved into view", -5, {0, 0, 0}, {1, 1, 1}, -1, 7},
        {"moved beyond the far plane", -20, {0, 0, 0}, {1, 1, 1}, -1, -4},
        {"box outside a side plane", -5, {100, 0, 0}, {1, 1, 1}, -1, -4},
        {"no declared box", -20, {0, 0, 0}, {-1, -1, -1}, -1, 7},
        {"hidden by the occlusion query", -5, {0, 0, 0}, {1, 1, 1}, 9, -4},
        {"seen by the occlusion query", -5, {0, 0, 0}, {1, 1, 1}, 10, 7},
    };
    for (const Placed& placed : kPlaced) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(placed.name) + ": " + test.name);
            GvNodeHandle hold(placed.make(test.z));
            auto& group = static_cast<GvGroup&>(*hold);
            // The box is declared in the group's own coordinates. A box at the origin is therefore
            // culled at z -20 because the group's matrix carries it there, and a size of -1 means
            // no box, so that group draws even at z -20.
            group.bboxCenter.setValue(test.center);
            group.bboxSize.setValue(test.size);
            GvNodeHandle child(new DrawProbe);
            group.children.append(child.get());
            RecordingRenderState state;
            // A sample count of -1 turns off both the query answers here and occlusion culling
            // below, leaving the frustum as the one reason to cull.
            state.answerQueries = test.samples >= 0;
            state.querySamples = test.samples;
            GglRenderTraversal traversal(&state);
            traversal.initStacks();
            GCamera c = lookingDownMinusZ();
            traversal.setViewFrustum(&c, 0);
            traversal.occlusionCulling = test.samples >= 0;
            // The limit is inclusive: 10 samples count as visible and 9 as hidden.
            traversal.occlusionVisiblePixels = 10;

            EXPECT_EQ(group.traverse(traversal), test.result);
            const auto& probe = static_cast<DrawProbe&>(*child);
            // A culled group must not reach its child at all, so -4 goes with zero draws.
            EXPECT_EQ(probe.draws, test.result == 7 ? 1 : 0);
            if (probe.draws > 0) {
                EXPECT_FLOAT_EQ(probe.seenZ, test.z);
            }
            // Culling and depth must be back at their starting values whether the group was drawn
            // or left early, or its later siblings would be walked with the wrong state.
            EXPECT_TRUE(traversal.viewCulling);
            EXPECT_EQ(traversal.depth, 0);
        }
    }
}

TEST(GvPlacedGroup, ADirectionalLightChildLeavesTheChildrenInTheirOrder)
{
    for (const Placed& placed : kPlaced) {
        SCOPED_TRACE(placed.name);
        GvNodeHandle hold(placed.make(-5.0f));
        auto& group = static_cast<GvGroup&>(*hold);
        GvNodeHandle child(new DrawProbe);
        GvNodeHandle light(new GvDirectionalLight);
        group.children.append(child.get());
        // The light is put last on purpose. If drawing moved lights to the front of the field to
        // apply them first, index 1 would no longer hold it.
        group.children.append(light.get());
        RecordingRenderState state;
        GglRenderTraversal traversal(&state);
        traversal.initStacks();
        group.traverse(traversal);
        ASSERT_EQ(group.children.getCount(), 2);
        EXPECT_EQ(group.children.get1Value(1), light.get());
        EXPECT_EQ(static_cast<DrawProbe&>(*child).draws, 1);
        EXPECT_EQ(traversal.depth, 0);
    }
}

// A ray from (0, 0, 10) to (0, 0, -10) through placed groups whose children are unit cubes.
TEST(GvPlacedGroup, PickingSeesTheMatrixAndTheDeclaredBox)
{
    struct Case {
        const char* name;
        float z;
        Point3<float> center;
        Point3<float> size;
        int32_t mode;
        int32_t result;
        float distance;  // of the one hit; < 0: no hit
    };
    const Case cases[] = {
        // The cube's face at local z 0.5 lies at world z 2.5: parameter (10 - 2.5) / 20.
        {"moved cube is hit where it now is", 2, {0, 0, 0}, {-1, -1, -1}, 0, 1, 0.375f},
        {"declared box missed in local coordinates", 2, {5, 0, 0}, {1, 1, 1}, 0, -4, -1.0f},
        {"declared box hit", 2, {0, 0, 0}, {1, 1, 1}, 0, 1, 0.375f},
        // No box-only hits for placed groups: the children still answer.
        {"box pick mode visits the children", 2, {0, 0, 0}, {3, 3, 3}, 3, 1, 0.375f},
    };
    // The center of 5 in the missed case puts the box at x 4.5 to 5.5, while the ray runs along x
    // 0. The child cube would be hit, so the -4 comes from the declared box alone.
    for (const Placed& placed : kPlaced) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(placed.name) + ": " + test.name);
            GvNodeHandle hold(placed.make(test.z));
            auto& group = static_cast<GvGroup&>(*hold);
            group.bboxCenter.setValue(test.center);
            group.bboxSize.setValue(test.size);
            GvNodeHandle child(new PickProbe);
            group.children.append(child.get());
            GRaySelectTraversal picker;
            picker.initStacks();
            // The two points are the ends of the ray, and hit distances are fractions of the way
            // between them: 0 at z 10 and 1 at z -10.
            picker.setRay({0, 0, 10}, {0, 0, -10});
            // In mode 3 the declared box of size 3 has its near face at world z 3.5, which would
            // give (10 - 3.5) / 20 = 0.325. The expected 0.375 shows that the hit is on the cube.
            picker.pickMode = test.mode;

            EXPECT_EQ(group.traverse(picker), test.result);
            if (test.distance < 0.0f) {
                EXPECT_TRUE(picker.hits.empty());
                continue;
            }
            ASSERT_EQ(picker.hits.size(), 1u);
            EXPECT_EQ(picker.hits[0].node, child.get());
            EXPECT_NEAR(picker.hits[0].distance, test.distance, 1e-5f);
            // The path lists the groups passed on the way down, here the placed group alone; the
            // node that was hit is kept separately.
            ASSERT_EQ(picker.hits[0].path.size(), 1u);
            EXPECT_EQ(picker.hits[0].path[0], hold.get());
            EXPECT_EQ(picker.depth, 0);
            // The walk must take its own entry off the path again, while the recorded hit keeps
            // its path after that.
            EXPECT_EQ(picker.pathTop, nullptr);
        }
    }
}

}  // namespace
