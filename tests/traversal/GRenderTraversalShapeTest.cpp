// The per-shape decisions of the render traversal: culling of the current shape and whether it goes to
// the transparency queue.

#include <gtest/gtest.h>

#include <algorithm>

#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// The traversal stores both values in either case and passes them on only while applyCullingNow is
// set. Counting one exact line, instead of comparing the list, keeps calls made for other reasons
// out of the result.
TEST(GRenderTraversalShape, CullingReachesTheRenderStateOnlyWhenAppliedNow)
{
    RecordingRenderState state;
    GglRenderTraversal traversal(&state);
    traversal.setCulling(0, 1);
    EXPECT_EQ(traversal.solid, 0);
    EXPECT_EQ(traversal.clockwise, 1);
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "setCulling 0 1"), 0);

    traversal.applyCullingNow = true;
    traversal.setCulling(1, 0);
    EXPECT_EQ(traversal.solid, 1);
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "setCulling 1 0"), 1);
}

TEST(GRenderTraversalShape, TransparentShapeFollowsTheSortModeAndTheMarks)
{
    struct Case {
        int32_t sortMode;
        uint32_t materialMarks;
        uint32_t textureMarks;
        bool transparent;
    };
    const uint32_t t = GRenderTraversal::kTransparentMark;
    // Mode 0 answers no even with both marks, and mode 2 yes without a mark. In mode 1 the
    // transparent mark on either the material or the texture is enough, while the other bits, 0x08
    // and 0x01, do not count.
    const Case cases[] = {
        {0, t, t, false}, {1, 0, 0, false}, {1, t, 0, true}, {1, 0, t, true}, {1, 0x08, 0x01, false}, {2, 0, 0, true},
    };
    for (const Case& c : cases) {
        GglRenderTraversal traversal;
        traversal.sortTransparent = c.sortMode;
        traversal.materialFlags = c.materialMarks;
        traversal.textureFlags = c.textureMarks;
        EXPECT_EQ(traversal.isTransparentShape(), c.transparent)
            << c.sortMode << " " << c.materialMarks << " " << c.textureMarks;
    }
}

}  // namespace
