/*
 * Draws through the render state's 2D renderer and checks the outcome in pixels, in GL state read
 * back, and in the primitive blocks that a GlRecorder collects. A filled polygon needs its calls
 * in a fixed order: beginPolygon, beginContour, drawPolyline, endContour, endPolygon. While the
 * contour is open, its points gather in the state's tessellatorVertices, and that list is empty
 * again once the polygon is finished.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GlDrawTestSupport.h"
#include "device/opengl/GglRenderState.h"

namespace {

using gltest::DrawFixture;
using gltest::GlRecorder;
using gltest::kSize;
using gltest::rgbAt;

using GglRenderer2DTest = DrawFixture;

// One contour through the 2D part's tessellator.
void fillPolygon(GRenderer2D& renderer, const std::vector<Point3<float>>& outline)
{
    renderer.beginPolygon();
    renderer.beginContour();
    // Inside a contour the polyline supplies corners instead of drawing a line. The outlines do
    // not repeat their first point, since the tessellator closes the contour itself.
    renderer.drawPolyline(static_cast<int32_t>(outline.size()), outline.data());
    renderer.endContour();
    renderer.endPolygon();
}

TEST_F(GglRenderer2DTest, ATessellatedContourIsFilled)
{
    GRenderer2D& renderer = *gl.renderer2D();
    fillPolygon(renderer, {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    EXPECT_GT(rgbAt(kSize / 2, kSize / 2).r, 200);
    EXPECT_EQ(rgbAt(3, 3).r, 0);
    EXPECT_TRUE(gl.tessellatorVertices.empty());
}

TEST_F(GglRenderer2DTest, AContourCrossingItselfGetsItsCrossingVertex)
{
    // A bow tie: both lobes are filled, which needs the vertex made where the edges cross.
    GRenderer2D& renderer = *gl.renderer2D();
    // The two diagonals cross at the origin, where the outline has no point. The lobes lie left
    // and right, so a pixel in the middle near the edge stays black.
    fillPolygon(renderer, {{-0.8f, -0.5f, 0}, {0.8f, 0.5f, 0}, {0.8f, -0.5f, 0}, {-0.8f, 0.5f, 0}});
    EXPECT_GT(rgbAt(10, kSize / 2).r, 200);
    EXPECT_GT(rgbAt(kSize - 10, kSize / 2).r, 200);
    EXPECT_EQ(rgbAt(kSize / 2, kSize - 6).r, 0);
}

TEST_F(GglRenderer2DTest, EndContourLeavesGLUnlitAndTheStateFlagAlone)
{
    gl.setLighting(true);
    GRenderer2D& renderer = *gl.renderer2D();
    renderer.beginPolygon();
    renderer.beginContour();
    renderer.endContour();
    renderer.endPolygon();
    // GL and the flag differ on purpose after a contour: gl.lighting still holds the wanted
    // setting, so it does not tell what GL has enabled at this moment.
    EXPECT_FALSE(gl.glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(gl.lighting);
}

TEST_F(GglRenderer2DTest, GridsDrawRowsAndWithLinesColumns)
{
    GRenderer2D& renderer = *gl.renderer2D();
    {
        // The inner scope ends this recorder before the next one starts on the same state.
        GlRecorder recorder(gl);
        // Four by two cells need 3 rows of 5 vertices and 5 columns of 3, which makes 8 strips
        // with the rows first. Without lines only the 3 rows remain, as points.
        renderer.drawGrid({-1.0f, -1.0f}, {1.0f, 1.0f}, 4, 2, true);
        ASSERT_EQ(recorder.blocks.size(), 8u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(recorder.blocks[i].vertices, 5);
        for (size_t i = 3; i < 8; ++i)
            EXPECT_EQ(recorder.blocks[i].vertices, 3);
        for (const auto& block : recorder.blocks)
            EXPECT_EQ(block.mode, static_cast<GLenum>(GL_LINE_STRIP));
    }
    GlRecorder recorder(gl);
    renderer.drawGrid({-1.0f, -1.0f}, {1.0f, 1.0f}, 4, 2, false);
    ASSERT_EQ(recorder.blocks.size(), 3u);
    EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_POINTS));
    EXPECT_EQ(recorder.blocks[2].vertices, 5);
}

TEST_F(GglRenderer2DTest, WhileAContourIsOpenOnlyPolylinesCount)
{
    GRenderer2D& renderer = *gl.renderer2D();
    const std::vector<Point3<float>> points{{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}};
    renderer.beginPolygon();
    renderer.beginContour();
    {
        // Other drawing calls must send nothing to GL here, and only the polyline below adds its 3
        // vertices.
        GlRecorder recorder(gl);
        renderer.drawPoints3(3, points.data());
        renderer.drawPolygon2(3, points.data());
        renderer.drawGrid({0, 0}, {1, 1}, 1, 1, true);
        EXPECT_TRUE(recorder.blocks.empty());
    }
    renderer.drawPolyline(3, points.data());
    EXPECT_EQ(gl.tessellatorVertices.size(), 3u);
    renderer.endContour();
    renderer.endPolygon();
}

TEST_F(GglRenderer2DTest, TheMaterialColourCarriesTheGlobalAlpha)
{
    // Only alpha is scaled: 0.8 * 0.5 gives 0.4, while blue stays 0.6.
    gl.setGlobalAlpha(0.5f);
    gl.renderer2D()->setMaterialColor({0.2f, 0.4f, 0.6f, 0.8f});
    GLfloat current[4] = {};
    gl.glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[2], 0.6f);
    EXPECT_FLOAT_EQ(current[3], 0.4f);
    gl.renderer2D()->setColor({1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(gl.color(GDrawPass::edges).x, 1.0f);
}

}  // namespace
