// Metaverse tiling: the grid cell of the viewer, its file name, and the cell Inlines the node adds.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nodes/grouping/GvInline.h"
#include "nodes/spatial/DrawProbe.h"
#include "nodes/spatial/GvMetaverse.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

struct TileRig {
    TileRig() { traversal.initStacks(); }
    int32_t drawFrom(GvNode& node, Point3<float> viewer)
    {
        // The traversal takes the address of the override, so the viewer is kept in the rig, where
        // it outlives this call.
        position = viewer;
        traversal.viewerPositionOverride = &position;
        return node.traverse(traversal);
    }
    Point3<float> position{0, 0, 0};
    // Declared before the traversal, which is constructed with its address.
    RecordingRenderState state;
    GglRenderTraversal traversal{&state};
};

std::wstring urlOf(const GvNode* node)
{
    const auto* tile = rtCast<GvInline>(node);
    return tile != nullptr && tile->url.getCount() > 0 ? std::wstring(tile->url[0].text()) : L"<none>";
}

TEST(GvMetaverseTest, TheViewersCellNamesTheFileThatJoinsTheChildrenOnce)
{
    GvNodeHandle node(new GvMetaverse);
    auto& grid = static_cast<GvMetaverse&>(*node);
    // With steps of 10 the viewer at x 25, z 31 is in cell 2, 3. Its y of 7 plays no part: the
    // file name has 0 there.
    grid.spacing.setValue(Point3<float>{10, 0, 10});
    grid.end.setValue(Point3<float>{100, 0, 100});
    TileRig rig;
    rig.drawFrom(grid, {25, 7, 31});
    ASSERT_EQ(grid.children.getCount(), 1);
    EXPECT_EQ(urlOf(grid.children.get1Value(0)), L"2_0_3.wrl");

    // Back into a cell already entered: no second Inline.
    rig.drawFrom(grid, {55, 0, 5});
    // 29 and 39 fall in cell 2, 3 again, so the count stays at the two Inlines of the first two
    // draws.
    rig.drawFrom(grid, {29, -3, 39});
    ASSERT_EQ(grid.children.getCount(), 2);
    EXPECT_EQ(urlOf(grid.children.get1Value(1)), L"5_0_0.wrl");

    grid.urlPrefix.setValue(GString(L"tiles/"));
    EXPECT_EQ(std::wstring(grid.cellUrl({2, 0, 3}).text()), L"tiles/2_0_3.wrl");
}

TEST(GvMetaverseTest, OutsideTheGridNothingOfTheNodeIsDrawn)
{
    GvNodeHandle node(new GvMetaverse);
    auto& grid = static_cast<GvMetaverse&>(*node);
    std::vector<std::string> log;
    // With one child there beforehand, two things can be told apart: drawing the children would
    // fill the log, and adding an Inline would raise the count to 2.
    grid.children.append(new DrawProbe("child", &log));
    TileRig rig;
    for (const Point3<float> viewer : {Point3<float>{1, 0, 0.5f}, Point3<float>{0.5f, 0, -0.1f}})
        rig.drawFrom(grid, viewer);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(grid.children.getCount(), 1);

    // Indices past the 32-bit range or from a point that is no number give no cell either.
    grid.end.setValue(Point3<float>{1e30f, 0, 1e30f});
    // 1e20 lies below the new end of 1e30, so the size of the index rules the cell out, not the
    // grid's edge.
    EXPECT_FALSE(grid.cellOf({1e20f, 0, 0}).has_value());
    EXPECT_FALSE(grid.cellOf({NAN, 0, 0}).has_value());
    ASSERT_TRUE(grid.cellOf({0.5f, 123, 0.5f}).has_value());
    EXPECT_EQ(grid.cellOf({0.5f, 123, 0.5f})->y, 0);
}

}  // namespace
