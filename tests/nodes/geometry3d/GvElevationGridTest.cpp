#include "nodes/geometry3d/GvElevationGrid.h"
#include "nodes/geometry3d/GvImageElevationGrid.h"
#include "nodes/texturing/GvImage.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GTraversal.h"

namespace {

class GridBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.reporter = &reporter;
        traversal.browser = &services;
    }

    GvElevationGrid& grid(int32_t columns, int32_t rows, int32_t heights)
    {
        auto& g = static_cast<GvElevationGrid&>(*hold);
        g.xDimension.setValue(columns);
        g.zDimension.setValue(rows);
        std::vector<float> values(static_cast<size_t>(heights));
        for (int32_t i = 0; i < heights; ++i)
            values[static_cast<size_t>(i)] = static_cast<float>(i);
        g.height.setValues(heights, values.data());
        return g;
    }
    GvElevationGrid& node() { return static_cast<GvElevationGrid&>(*hold); }
    GShell* build()
    {
        node().buildShell(traversal);
        return node().getShell();
    }

    testsupport::RecordingReporter reporter;
    RecordingBrowserServices services;
    GTraversal traversal;
    GvNodeHandle hold{new GvElevationGrid};
};

// A session that ends stops the build of a large grid, flat or smooth, and keeps no half-made shell.
TEST_F(GridBuild, LargeGridsBuildUnlessTheBrowserIsStopping)
{
    for (const float crease : {0.0f, 1.0f}) {
        for (const bool stopping : {false, true}) {
            SCOPED_TRACE(testing::Message() << "crease " << crease << (stopping ? ", stopping" : ""));
            services.scriptStop.store(stopping);
            grid(300, 300, 300 * 300).creaseAngle.setValue(crease);
            EXPECT_EQ(build() == nullptr, stopping);
        }
    }
}

TEST_F(GridBuild, TooFewHeightsBuildNothing)
{
    struct Case {
        int32_t columns, rows, heights;
    };
    // 65536 x 65536 wraps to 0 in 32 bits.
    for (const Case& c : {Case{3, 3, 8}, Case{65536, 65536, 4}, Case{0, 3, 4}}) {
        grid(c.columns, c.rows, c.heights);
        EXPECT_EQ(build(), nullptr) << c.columns << " x " << c.rows;
    }
}

TEST_F(GridBuild, ZeroSpacingBecomesOneOverTheDimensionAsAnEvent)
{
    grid(4, 2, 8).xSpacing.setValue(0.0f);
    node().xSpacing.clearChanged();
    ASSERT_NE(build(), nullptr);
    EXPECT_FLOAT_EQ(node().xSpacing.getValue(), 0.25f);
    EXPECT_TRUE(node().xSpacing.isChanged());
    EXPECT_FLOAT_EQ(node().getShell()->vertices[3].x, 0.75f);
}

TEST_F(GridBuild, TwoByTwoGridIsTwoTriangles)
{
    // Above 3.1 the shell's own averaged normals serve: a plain shell over the grid's vertices.
    grid(2, 2, 4).creaseAngle.setValue(3.2f);
    GShell* shell = build();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(rtCast<GShellI>(shell), nullptr);
    Array<int32_t> list;
    shell->getFaceList(list);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), (std::vector<int32_t>{3, 0, 2, 1, 3, 1, 2, 3}));
    EXPECT_FLOAT_EQ(shell->vertices[3].y, 3.0f);
    EXPECT_FLOAT_EQ(shell->vertices[3].z, 1.0f);
}

TEST_F(GridBuild, PerCellColoursNeedOnePerCell)
{
    GvNodeHandle colours(new GvColor);
    grid(3, 2, 6).colorPerVertex.setValue(false);
    node().color.setValue(colours.get());
    struct Case {
        int32_t count;
        int32_t expected;
    };
    for (const Case& c : {Case{2, 4}, Case{1, 0}}) {
        std::vector<float> rgb(static_cast<size_t>(3 * c.count), 0.5f);
        static_cast<GvColor&>(*colours).color.setValue(3 * c.count, rgb.data());
        GShell* shell = build();
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->colors.getCount(), c.expected) << c.count;
    }
    // Each cell's two triangles take its colour through their tuples; the grid is a plane, so they share
    // their diagonal's two.
    auto* indexed = rtCast<GShellI>(node().getShell());
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->tuples.getCount(), 8);
}

// Every corner of a faceted grid takes its triangle's normal; corners of one point share a vertex where
// their triangles lie in one plane (and, with colours per cell, in one cell), before and after the heights
// change in place.
TEST_F(GridBuild, FacetedCornersShareVerticesOnlyWithinAPlane)
{
    struct Case {
        const char* name;
        std::vector<float> heights;
        bool cellColours;
        // -1: not counted here.
        int32_t vertices;
    };
    const Case cases[] = {
        {"flat", std::vector<float>(9, 0.0f), false, 9},
        {"flat, cell colours", std::vector<float>(9, 0.0f), true, 16},
        {"spike", {0, 0, 0, 0, 5, 0, 0, 0, 0}, false, -1},
        {"rough", {0, 3, -1, 2, 7, 1, -4, 0.5f, 2}, false, 24},
    };
    GvNodeHandle colours(new GvColor);
    const std::vector<float> grey(12, 0.5f);
    static_cast<GvColor&>(*colours).color.setValue(12, grey.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid(3, 3, 9);
        node().colorPerVertex.setValue(!c.cellColours);
        node().color.setValue(c.cellColours ? colours.get() : nullptr);
        ASSERT_NE(build(), nullptr);
        GShell* built = node().getShell();
        std::vector<float> heights = c.heights;
        node().height.setValues(9, heights.data());
        ASSERT_EQ(node().getShell(), built);
        auto* shell = rtCast<GShellI>(built);
        ASSERT_NE(shell, nullptr);
        if (c.vertices >= 0) {
            EXPECT_EQ(shell->tuples.getCount(), c.vertices);
        }
        EXPECT_LT(shell->tuples.getCount(), 24 + 1);
        shell->update();
        const PointArray& normals = shell->getNormals();
        ASSERT_EQ(shell->getFaceCount(), 8);
        const PointArray& faceNormals = shell->getFaceNormals();
        int32_t position = 0;
        for (int32_t f = 0; f < 8; ++f) {
            ASSERT_EQ(shell->faces[position], 3);
            for (int32_t i = 1; i <= 3; ++i) {
                const ShellVertexIndexRecord& tuple = shell->tuples[shell->faces[position + i]];
                const Point3<float>& n = normals[tuple.normal];
                EXPECT_NEAR(n.x, faceNormals[f].x, 1e-6f) << "face " << f;
                EXPECT_NEAR(n.y, faceNormals[f].y, 1e-6f) << "face " << f;
                EXPECT_NEAR(n.z, faceNormals[f].z, 1e-6f) << "face " << f;
                if (c.cellColours) {
                    EXPECT_EQ(tuple.color / 2, f / 2) << "face " << f;
                }
            }
            position += 4;
        }
    }
}

// A grid with a dimension below 1 has no cells: per-cell colours and normals given to it are taken without
// a build, and nothing is drawn.
TEST_F(GridBuild, PerCellValuesOfAGridWithoutCellsBuildNothing)
{
    GvNodeHandle colours(new GvColor);
    GvNodeHandle normals(new GvNormal);
    const std::vector<float> values(6, 1.0f);
    static_cast<GvColor&>(*colours).color.setValue(6, values.data());
    static_cast<GvNormal&>(*normals).vector.setValue(6, values.data());
    struct Case {
        int32_t columns, rows;
    };
    for (const Case& c : {Case{3, 0}, Case{0, 3}, Case{-2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        grid(c.columns, c.rows, 6).colorPerVertex.setValue(false);
        node().normalPerVertex.setValue(false);
        node().color.setValue(colours.get(), true);
        node().normal.setValue(normals.get(), true);
        EXPECT_EQ(build(), nullptr);
    }
}

// ColorRGBA per vertex keeps its alpha through the build and a later colour change, and the grid is drawn
// blended from the transparent queue.
TEST_F(GridBuild, RgbaColoursKeepTheirAlphaAndBlend)
{
    GvNodeHandle colours(new GvColorRGBA);
    const float half[] = {1, 0, 0, 0.5f, 1, 0, 0, 0.5f, 1, 0, 0, 0.5f, 1, 0, 0, 0.5f};
    static_cast<GvColorRGBA&>(*colours).color.setValue(16, half);
    grid(2, 2, 4).color.setValue(colours.get());
    GShell* shell = build();
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->colorsRGBA.getCount(), 4);
    EXPECT_FLOAT_EQ(shell->colorsRGBA[3].w, 0.5f);
    EXPECT_TRUE(shell->colors.isEmpty());

    const float quarter[] = {0, 1, 0, 0.25f, 0, 1, 0, 0.25f, 0, 1, 0, 0.25f, 0, 1, 0, 0.25f};
    static_cast<GvColorRGBA&>(*colours).color.setValue(16, quarter);
    EXPECT_EQ(node().childChanged(colours.get()), 1);
    ASSERT_EQ(node().getShell(), shell);
    ASSERT_EQ(shell->colorsRGBA.getCount(), 4);
    EXPECT_FLOAT_EQ(shell->colorsRGBA[0].w, 0.25f);

    RecordingRenderState state;
    GGvglRenderTraversal render(&state);
    render.initStacks();
    render.sortTransparent = 1;
    EXPECT_EQ(node().doRender(render), GvGeometryNode::kQueuedTransparent);
    render.drawTransparentQueue(0);
    ASSERT_EQ(state.drawnShells.size(), 1u);
    EXPECT_TRUE(state.drawnShells[0].blending);
}

// Colours cut to fewer than the grid needs no longer fit the built shell: it is dropped, and the rebuild
// has no colours instead of keeping the old ones.
TEST_F(GridBuild, TooFewColoursAfterTheBuildDropTheShell)
{
    GvNodeHandle colours(new GvColor);
    const float red[] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    static_cast<GvColor&>(*colours).color.setValue(12, red);
    grid(2, 2, 4).color.setValue(colours.get());
    GShell* shell = build();
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->colors.getCount(), 4);

    static_cast<GvColor&>(*colours).color.setValue(6, red);
    node().childChanged(colours.get());
    EXPECT_EQ(node().getShell(), nullptr);
    shell = build();
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->colors.isEmpty());
}

TEST_F(GridBuild, TooFewTexturePointsGiveTheGridMapping)
{
    GvNodeHandle points(new GvTextureCoordinate);
    const float three[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    static_cast<GvTextureCoordinate&>(*points).point.setValue(6, three);
    grid(2, 2, 4).texCoord.setValue(points.get());
    GShell* shell = build();
    ASSERT_NE(shell, nullptr);
    const PointArray& mapped = shell->texCoords[0];
    ASSERT_EQ(mapped.getCount(), 4);
    EXPECT_FLOAT_EQ(mapped[1].x, 1.0f);
    EXPECT_FLOAT_EQ(mapped[1].y, 0.0f);
    EXPECT_FLOAT_EQ(mapped[2].x, 0.0f);
    EXPECT_FLOAT_EQ(mapped[2].y, 1.0f);
}

TEST_F(GridBuild, HeightChangeMovesTheVerticesInPlace)
{
    GShell* shell = (grid(2, 2, 4), build());
    ASSERT_NE(shell, nullptr);
    const float raised[] = {9, 9, 9, 9};
    GvMFFloat event;
    event.setValues(4, raised);
    node().setHeight(&event);
    EXPECT_EQ(node().getShell(), shell);
    EXPECT_FLOAT_EQ(shell->vertices[2].y, 9.0f);
    EXPECT_FALSE(node().height.isDefault());

    // Fewer heights than the grid needs drop the shell.
    node().height.setValues(2, raised);
    EXPECT_EQ(node().getShell(), nullptr);
}

TEST_F(GridBuild, NormalsFollowCcwUnlessTheNormalNodeGivesThem)
{
    // A flat 3 x 3 grid turns counter-clockwise seen from above: computed normals point up with ccw TRUE and
    // down with ccw FALSE, on the faceted, crease-grouped, per-cell coloured and averaged paths. A Normal node
    // pointing down is used as given, per vertex or per cell, through the build, a height change and a change
    // of its vectors. Crease groups must not take the place of the face or coordinate numbers that given
    // normals are looked up by: they would on the flat grid, or at the steep faces of a spike.
    struct Case {
        const char* path;
        float crease;
        bool cellColours;
        int32_t given; // 0: no Normal node; else the vectors it holds: 9 per vertex, 4 per cell
        bool spike;
    };
    const Case cases[] = {
        {"faceted", 0.0f, false, 0, false},
        {"crease groups", 1.0f, false, 0, false},
        {"cell colours", 1.0f, true, 0, false},
        {"averaged", 3.2f, false, 0, false},
        {"given per vertex", 0.0f, false, 9, true},
        {"given per cell", 0.0f, false, 4, false},
        {"given per vertex, cell colours", 1.0f, true, 9, true},
    };
    GvNodeHandle colours(new GvColor);
    const std::vector<float> grey(12, 0.5f);
    static_cast<GvColor&>(*colours).color.setValue(12, grey.data());
    GvNodeHandle normals(new GvNormal);
    const std::vector<Point3<float>> down(9, Point3<float>{0, -1, 0});
    const std::vector<float> flat(9, 0.0f);
    const std::vector<float> spike = {0, 0, 0, 0, 5, 0, 0, 0, 0};
    for (const Case& c : cases) {
        for (const bool ccw : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.path << (ccw ? ", ccw TRUE" : ", ccw FALSE"));
            std::vector<float> heights = c.spike ? spike : flat;
            grid(3, 3, 9).height.setValues(9, heights.data());
            node().ccw.setValue(ccw);
            node().creaseAngle.setValue(c.crease);
            node().colorPerVertex.setValue(!c.cellColours);
            node().color.setValue(c.cellColours ? colours.get() : nullptr);
            node().normalPerVertex.setValue(c.given != 4);
            static_cast<GvNormal&>(*normals).vector.setValues(c.given, down.data());
            node().normal.setValue(c.given > 0 ? normals.get() : nullptr);
            const float expected = c.given > 0 || !ccw ? -1.0f : 1.0f;
            ASSERT_NE(build(), nullptr);
            for (const char* step : {"built", "raised", "new vectors"}) {
                if (step[0] == 'r') {
                    for (float& h : heights)
                        h += 0.5f;
                    node().height.setValues(9, heights.data());
                } else if (step[0] == 'n') {
                    if (c.given == 0)
                        continue;
                    static_cast<GvNormal&>(*normals).vector.setValues(c.given, down.data());
                    node().childChanged(normals.get());
                }
                GShell* shell = node().getShell();
                ASSERT_NE(shell, nullptr) << step;
                shell->update();
                shell->getNormals();
                for (int32_t v = 0; v < shell->getVertexCount(); ++v) {
                    ShellVertexRecord record{};
                    shell->getVertexRecord(v, record);
                    EXPECT_NEAR(record.normal.y, expected, 1e-5f) << step << ", vertex " << v;
                }
            }
        }
    }
}

TEST_F(GridBuild, BoxWithoutShellComesFromTheDimensions)
{
    BBox box;
    node().getBBox(box);
    EXPECT_FLOAT_EQ(box.maximum.x, 100.0f);
    grid(4, 3, 0).zSpacing.setValue(2.0f);
    node().getBBox(box);
    EXPECT_FLOAT_EQ(box.maximum.x, 4.0f);
    EXPECT_FLOAT_EQ(box.maximum.y, 1.0f);
    EXPECT_FLOAT_EQ(box.maximum.z, 6.0f);
}

TEST_F(GridBuild, ImageHeightsAndColoursFillTheGrid)
{
    GvNodeHandle gridHold(new GvImageElevationGrid);
    auto& imageGrid = static_cast<GvImageElevationGrid&>(*gridHold);
    EXPECT_EQ(imageGrid.buildShell(traversal), -1) << "no Image node";

    // An 8 x 4 grey image: pixel p has the value 8 p.
    std::vector<uint8_t> grey(32);
    for (size_t p = 0; p < grey.size(); ++p)
        grey[p] = static_cast<uint8_t>(8 * p);
    GvNodeHandle heights(new GvImage);
    static_cast<GvImage&>(*heights).image.setValue(8, 4, 1, 32, grey.data());
    imageGrid.heightImage.setValue(heights.get());
    imageGrid.heightScale.setValue(2.0f);
    // A 2 x 1 RGB colour image sampled for every vertex of the 8 x 4 grid.
    const uint8_t rgb[] = {255, 0, 0, 0, 0, 255};
    GvNodeHandle colours(new GvImage);
    static_cast<GvImage&>(*colours).image.setValue(2, 1, 3, 6, rgb);
    imageGrid.colorImage.setValue(colours.get());

    imageGrid.buildShell(traversal);
    ASSERT_NE(imageGrid.getShell(), nullptr);
    EXPECT_EQ(imageGrid.xDimension.getValue(), 8);
    EXPECT_EQ(imageGrid.zDimension.getValue(), 4);
    EXPECT_FLOAT_EQ(imageGrid.xSpacing.getValue(), 0.125f);
    ASSERT_EQ(imageGrid.height.getCount(), 32);
    EXPECT_FLOAT_EQ(imageGrid.height.storage()[9], 72.0f * 2.0f / 255.0f);
    const PointArray& vertexColours = imageGrid.getShell()->colors;
    ASSERT_EQ(vertexColours.getCount(), 32);
    EXPECT_FLOAT_EQ(vertexColours[0].x, 1.0f);
    EXPECT_FLOAT_EQ(vertexColours[7].z, 1.0f);
    EXPECT_FLOAT_EQ(vertexColours[31].x, 0.0f);
}

}  // namespace
