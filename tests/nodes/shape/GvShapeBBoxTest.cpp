// ShapeBBox keeps only the box of its geometry, draws that box with its appearance and counts it in
// bounding boxes; without a box it draws and counts nothing.

#include "nodes/shape/GvShapeBBox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// An unchecked cast: the handle passed in must hold a GvShapeBBox.
GvShapeBBox& asBox(const GvNodeHandle& node)
{
    return static_cast<GvShapeBBox&>(*node);
}

TEST(ShapeBBoxNode, ReadingKeepsTheGeometryBoxAndDropsTheGeometry)
{
    GvNodeHandle node(new GvShapeBBox);
    GvNodeHandle geometry(new GvGeometryNode);
    // The points span (0, 0, -5) to (2, 4, -3), which gives the centre (1, 2, -4) and the size (2,
    // 4, 2) expected below.
    const Point3<float> points[] = {{0, 0, -5}, {2, 0, -5}, {2, 4, -3}};
    // A face is stored as its corner count followed by its point indices, so one triangle takes
    // the 4 integers passed to GShell.
    const int32_t faces[] = {3, 0, 1, 2};
    GvNodeHandle shell(new GShell(3, points, 4, faces));
    static_cast<GvGeometryNode&>(*geometry).setShell(static_cast<GShell*>(shell.get()));
    asBox(node).geometry.setValue(geometry.get());
    // The flag shows that the node asks to be called after reading. No reader runs here, so the
    // test makes that call itself.
    ASSERT_TRUE(node->hasFlag(GvNode::kWantsAfterRead));

    node->afterRead();
    EXPECT_EQ(asBox(node).geometry.getValue(), nullptr);
    // Besides being empty, the field must count as default again, as if no geometry had ever been
    // given.
    EXPECT_TRUE(asBox(node).geometry.isDefault());
    EXPECT_TRUE(node->hasFlag(GvShapeBBox::kHasBox));
    const Point3<float>& center = asBox(node).bboxCenter.getValue();
    const Point3<float>& size = asBox(node).bboxSize.getValue();
    EXPECT_FLOAT_EQ(center.x, 1.0f);
    EXPECT_FLOAT_EQ(center.y, 2.0f);
    EXPECT_FLOAT_EQ(center.z, -4.0f);
    EXPECT_FLOAT_EQ(size.x, 2.0f);
    EXPECT_FLOAT_EQ(size.y, 4.0f);
    EXPECT_FLOAT_EQ(size.z, 2.0f);
}

TEST(ShapeBBoxNode, DeclaredBoxIsDrawnAndCountedOnlyWhenPositive)
{
    struct Case {
        Point3<float> size;
        size_t faces;
        bool counted;
    };
    // A box has six sides, so a drawn one shows up as 6 drawPolygon calls. A size of zero means no
    // box, which means no calls and nothing counted.
    for (const Case c : {Case{{2, 2, 2}, 6u, true}, Case{{0, 0, 0}, 0u, false}}) {
        GvNodeHandle node(new GvShapeBBox);
        GvNodeHandle look(new GvAppearance);
        GvNodeHandle material(new GvMaterial);
        static_cast<GvMaterial&>(*material).diffuseColor.setValue(1.0f, 0.0f, 0.0f);
        static_cast<GvAppearance&>(*look).material.setValue(material.get());
        asBox(node).appearance.setValue(look.get());
        asBox(node).bboxSize.setValue(c.size);
        // There is no geometry to measure here, so the result rests on the declared size alone.
        node->afterRead();
        EXPECT_EQ(node->hasFlag(GvShapeBBox::kHasBox), c.counted);

        RecordingRenderState state;
        state.lightingAllowed = true;
        GGvglRenderTraversal render(&state);
        render.initStacks();
        // The answer is 0 in both cases, so the number of recorded polygons is what tells a drawn
        // box from none.
        EXPECT_EQ(node->traverse(render), 0);
        EXPECT_EQ(static_cast<size_t>(std::count(state.calls.begin(), state.calls.end(), "drawPolygon")), c.faces);
        if (c.faces > 0) {
            EXPECT_FLOAT_EQ(state.currentColor.x, 1.0f);
        }

        GBBoxTraversal boxes;
        boxes.initStacks();
        // The same node is walked by a second kind of traversal. Its world box must stay empty
        // when the shape has no box, or enclosing bounds would grow for something that is never
        // drawn.
        node->traverse(boxes);
        EXPECT_EQ(!boxes.worldBox.isEmpty(), c.counted);
    }
}

}  // namespace
