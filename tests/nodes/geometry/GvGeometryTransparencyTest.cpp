// A transparent shape's geometry goes to the render traversal's transparency queue and is drawn when the
// queue is, after the opaque scene.

#include <gtest/gtest.h>

#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GTransparentElement.h"
#include "traversal/RecordingRenderState.h"

namespace {

// Whether blending was on each time a shell was drawn.
std::vector<bool> blended(const RecordingRenderState& state)
{
    // There is one entry for each draw, in drawing order, so comparing the whole vector also
    // checks how many shells were drawn.
    std::vector<bool> drawn;
    for (const RecordingRenderState::DrawnShell& shell : state.drawnShells)
        drawn.push_back(shell.blending);
    return drawn;
}

// Builds a one-triangle shape with its own material and keeps a handle on each part, so that a
// test can compare the queued nodes with these. The default initializers create the nodes before
// the constructor body runs, which then only has to fill and connect them; the shell handle stays
// empty until the body sets it.
struct TransparentShape {
    explicit TransparentShape(float transparency)
    {
        const Point3<float> points[] = {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}};
        const int32_t faces[] = {3, 0, 1, 2};
        shell.set(new GShell(3, points, 4, faces));
        static_cast<GvGeometryNode&>(*geometry).setShell(static_cast<GShell*>(shell.get()));
        static_cast<GvMaterial&>(*material).transparency.setValue(transparency);
        static_cast<GvAppearance&>(*appearance).material.setValue(material.get());
        auto& s = static_cast<GvShape&>(*shape);
        s.appearance.setValue(appearance.get());
        s.geometry.setValue(geometry.get());
    }
    GvNodeHandle shell;
    GvNodeHandle shape{new GvShape};
    GvNodeHandle geometry{new GvGeometryNode};
    GvNodeHandle appearance{new GvAppearance};
    GvNodeHandle material{new GvMaterial};
};

TEST(GeometryTransparency, TransparentShapesAreQueuedAndDrawnWithTheQueue)
{
    struct Case {
        const char* name;
        // As the cases show, 0 draws everything in place, 1 queues only transparent shapes and 2
        // queues opaque ones too.
        int32_t sortMode;
        float transparency;
        bool queued;
        // A transparent material asks for blending wherever it is drawn.
        bool blendedInPlace;
    };
    const Case cases[] = {
        {"transparent, sorting on", 1, 0.5f, true, false},
        {"opaque, sorting on", 1, 0.0f, false, false},
        {"transparent, sorting off", 0, 0.5f, false, true},
        {"opaque, every shape sorted", 2, 0.0f, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TransparentShape parts(test.transparency);
        RecordingRenderState state;
        // When the shape is drawn in place, this 3 comes back through the shape's traverse; a
        // queued shape returns kQueuedTransparent instead, so the result alone tells the two ways
        // apart.
        state.drawShellAnswer = 3;
        GGvglRenderTraversal traversal(&state);
        traversal.initStacks();
        // The traversal has no view frustum here, so culling must not decide whether the shape is
        // met.
        traversal.viewCulling = false;
        traversal.sortTransparent = test.sortMode;
        // The shift of 2 along y only marks the matrix: it shows up as element (3, 1) of the copy
        // checked in the queue.
        Matrix placed;
        placed.initTranslation(Point3<float>{0.0f, 2.0f, 0.0f});
        traversal.pushMatrix(placed);

        const int32_t result = parts.shape->traverse(traversal);
        if (!test.queued) {
            EXPECT_EQ(result, 3);
            EXPECT_EQ(blended(state), std::vector<bool>{test.blendedInPlace});
            EXPECT_EQ(traversal.transparentCount(), 0);
            // Nothing was queued, so the checks on the queue do not apply to this case.
            continue;
        }
        EXPECT_EQ(result, GvGeometryNode::kQueuedTransparent);
        // Meeting the shape must not draw it yet; the first draw comes from drawTransparentQueue.
        EXPECT_TRUE(blended(state).empty());
        // The count is asserted because the next line dereferences the first queued element.
        ASSERT_EQ(traversal.transparentCount(), 1);
        const GTransparentElement& element = *traversal.queuedElement(0);
        EXPECT_EQ(element.geometry.get(), parts.geometry.get());
        EXPECT_EQ(element.appearance.get(), parts.appearance.get());
        // The model matrix in force where the shape was met goes with it.
        EXPECT_FLOAT_EQ(element.matrix(3, 1), 2.0f);

        traversal.drawTransparentQueue(0);
        // This holds for the opaque shape of the last case too: whatever goes through the queue is
        // drawn with blending on, whatever its material's transparency.
        EXPECT_EQ(blended(state), std::vector<bool>{true});
        // Drawing also empties the queue, so a shape is not drawn a second time from it.
        EXPECT_EQ(traversal.transparentCount(), 0);
    }
}

}  // namespace
