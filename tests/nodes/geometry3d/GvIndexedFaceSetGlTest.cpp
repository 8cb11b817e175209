/*
 * Draws indexed face sets with one colour per face through the OpenGL state of the draw fixture
 * and reads pixels back to see where the colours landed. A test switches vertex colours into the
 * lighting, fills the shared coordinate, colour and face set nodes, calls draw and samples the
 * window. The second test uses a shell large enough to be split into parts, which must not mix up
 * the face colours.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellPart.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/shape/GvShape.h"
#include "device/opengl/GlDrawTestSupport.h"
#include "traversal/GGvglRenderTraversal.h"

namespace {

using gltest::rgbAt;

class FaceSetDraw : public gltest::DrawFixture {
protected:
    // Vertex colours go to the lighting model as the player sets it up.
    void colourMaterial()
    {
        gl.colorMaterial = true;
        gl.applyColorMaterial();
        // Each pass style gets the flag, so the result does not depend on which pass draws the
        // shape.
        for (GPassStyle& style : gl.passStyles)
            style.flags |= GRenderModeSettings::kStyleColorMaterial;
    }

    // A 2 x 2 grid of quads (nine points) over the middle half of the window, coloured per face.
    GvIndexedFaceSet& makeGrid(const std::vector<Point3<float>>& faceColours)
    {
        // Points are stored row by row from the bottom, so the point in column x of row y has
        // index 3 * y + x, at -0.5, 0 or 0.5 on each axis.
        std::vector<Point3<float>> points;
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 3; ++x)
                points.push_back({0.5f * static_cast<float>(x - 1), 0.5f * static_cast<float>(y - 1), 0.0f});
        }
        auto& coordinate = static_cast<GvCoordinate&>(*coordHold);
        coordinate.point.setValues(9, points.data());
        auto& set = static_cast<GvIndexedFaceSet&>(*setHold);
        set.coord.setValue(coordHold.get());
        // The quads run bottom left, bottom right, top left, top right, each counter-clockwise as
        // the camera sees it. Four faces with four corners and an end mark make the 20 entries.
        const int32_t index[] = {0, 1, 4, 3, -1, 1, 2, 5, 4, -1, 3, 4, 7, 6, -1, 4, 5, 8, 7, -1};
        set.coordIndex.setValues(20, index);
        std::vector<float> flat;
        for (const Point3<float>& c : faceColours)
            flat.insert(flat.end(), {c.x, c.y, c.z});
        // The count here is in floats, three for each colour, while the points above are counted
        // as whole points. Four colours therefore pass 12.
        static_cast<GvColor&>(*colorHold).color.setValue(static_cast<int32_t>(flat.size()), flat.data());
        set.color.setValue(colorHold.get());
        // Without a colour index list, face i now takes colour i, so faceColours needs one entry
        // for each of the four quads.
        set.colorPerVertex.setValue(false);
        static_cast<GvShape&>(*shapeHold).geometry.setValue(setHold.get());
        return set;
    }

    void draw()
    {
        GGvglRenderTraversal traversal(&gl);
        traversal.initStacks();
        // The traversal is given the camera's address, so the camera has to live until the
        // traverse below is done.
        GCamera camera = gltest::frontCamera();
        traversal.setViewFrustum(&camera, 0);
        shapeHold->traverse(traversal);
    }

    GvNodeHandle shapeHold{new GvShape};
    GvNodeHandle setHold{new GvIndexedFaceSet};
    GvNodeHandle coordHold{new GvCoordinate};
    GvNodeHandle colorHold{new GvColor};
};

TEST_F(FaceSetDraw, FaceColoursLandOnTheirQuads)
{
    colourMaterial();
    makeGrid({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}});
    draw();
    // Quadrants from the bottom left: red, green, then blue and yellow above.
    const struct {
        int32_t x;
        int32_t y;
        gltest::Rgb expected;
    } cases[] = {{24, 24, {255, 0, 0}}, {40, 24, {0, 255, 0}}, {24, 40, {0, 0, 255}}, {40, 40, {255, 255, 0}}};
    for (const auto& c : cases) {
        // The samples sit 8 pixels to either side of 32, where the four quads meet, well away from
        // any edge. The tolerance of 8 allows for rounding and small lighting losses.
        const gltest::Rgb seen = rgbAt(c.x, c.y);
        EXPECT_NEAR(seen.r, c.expected.r, 8) << c.x << "," << c.y;
        EXPECT_NEAR(seen.g, c.expected.g, 8) << c.x << "," << c.y;
        EXPECT_NEAR(seen.b, c.expected.b, 8) << c.x << "," << c.y;
    }
    // Outside the grid the clear colour stays.
    EXPECT_EQ(rgbAt(4, 4).r, 0);
}

TEST_F(FaceSetDraw, LargeIndexedShellIsDrawnInParts)
{
    // A 15 x 15 grid coloured per face keeps its indexed shell (800 tuples) and is drawn in parts.
    colourMaterial();
    // Counts points, not quads: 15 points a side give 14 x 14 = 196 quads with 784 corners.
    constexpr int32_t kSide = 15;
    std::vector<Point3<float>> points;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x)
            points.push_back({static_cast<float>(x) / (kSide - 1) - 0.5f, static_cast<float>(y) / (kSide - 1) - 0.5f,
                              0.0f});
    }
    std::vector<int32_t> index;
    std::vector<float> colours;
    for (int32_t y = 0; y + 1 < kSide; ++y) {
        for (int32_t x = 0; x + 1 < kSide; ++x) {
            // The lower left corner of the quad; the next row is kSide further on. For x = 1 and y
            // = 1 the quad is 16, 17, 32, 31.
            const int32_t a = y * kSide + x;
            index.insert(index.end(), {a, a + 1, a + 1 + kSide, a + kSide, -1});
            // Left half green, right half blue.
            const bool left = x < (kSide - 1) / 2;
            // Columns 0 to 6 are green and 7 to 13 blue, so the colours change exactly at the
            // middle of the window.
            colours.insert(colours.end(), {0.0f, left ? 1.0f : 0.0f, left ? 0.0f : 1.0f});
        }
    }
    auto& coordinate = static_cast<GvCoordinate&>(*coordHold);
    coordinate.point.setValues(static_cast<int32_t>(points.size()), points.data());
    auto& set = static_cast<GvIndexedFaceSet&>(*setHold);
    set.coord.setValue(coordHold.get());
    set.coordIndex.setValues(static_cast<int32_t>(index.size()), index.data());
    static_cast<GvColor&>(*colorHold).color.setValue(static_cast<int32_t>(colours.size()), colours.data());
    set.color.setValue(colorHold.get());
    set.colorPerVertex.setValue(false);
    static_cast<GvShape&>(*shapeHold).geometry.setValue(setHold.get());
    draw();
    ASSERT_NE(set.getShell(), nullptr);
    // Makes sure the shell really was split; without this the colours could come out right on a
    // path the test is not about.
    EXPECT_NE(set.getShell()->parts, nullptr);
    // One sample in each half, at mid height. Each must be clearly one colour with hardly any of
    // the other, which fails if a part takes the colours of other faces.
    const gltest::Rgb left = rgbAt(24, 32);
    const gltest::Rgb right = rgbAt(40, 32);
    EXPECT_GT(left.g, 200);
    EXPECT_LT(left.b, 50);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.g, 50);
}

}  // namespace
