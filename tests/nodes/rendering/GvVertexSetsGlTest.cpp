/*
 * Draws line sets, face sets, triangle sets and polygons through OpenGL and judges them by the
 * pixels read back. A test puts a geometry node into a Shape with shapeOf(), passes it to draw(),
 * which runs a full render traversal including the transparent queue, and then samples colours
 * with rgbAt(). The image is kept between draws, so a test that draws more than once clears it in
 * between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry3d/GvPolygon.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/rendering/VertexSetTestSupport.h"
#include "nodes/rendering/GvIndexedLineSet.h"
#include "nodes/rendering/GvIndexedTriangleSet.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "device/opengl/GlDrawTestSupport.h"
#include "traversal/GGvglRenderTraversal.h"

namespace {

using vertexsettest::setInts;
using gltest::rgbAt;

// A square from -size to size at depth z, counter-clockwise seen from +z.
GvNodeHandle square(float size, float z)
{
    GvNodeHandle hold(new GvCoordinate);
    // The corners run round the edge, so indexes 0, 2 and 1, 3 are the diagonals, which the line
    // test uses.
    const Point3<float> corners[] = {{-size, -size, z}, {size, -size, z}, {size, size, z}, {-size, size, z}};
    static_cast<GvCoordinate&>(*hold).point.setValues(4, corners);
    return hold;
}

class VertexSetDraw : public gltest::DrawFixture {
protected:
    // Vertex colours go to the lighting model as the player sets it up.
    void SetUp() override
    {
        // The base fixture goes first, since the lines after it change the state in gl.
        gltest::DrawFixture::SetUp();
        gl.colorMaterial = true;
        gl.applyColorMaterial();
        // Each pass style carries its own colour material flag, so setting gl.colorMaterial alone
        // would leave the passes without it.
        for (GPassStyle& style : gl.passStyles)
            style.flags |= GRenderModeSettings::kStyleColorMaterial;
    }

    // A Shape with a Material of the given colours (none when both are null) around geometry.
    GvNodeHandle shapeOf(GvNode* geometry, const Point3<float>* diffuse, const Point3<float>* emissive)
    {
        GvNodeHandle shape(new GvShape);
        auto& s = static_cast<GvShape&>(*shape);
        s.geometry.setValue(geometry);
        // Without either colour the Shape gets no Appearance at all, so the geometry's own colours
        // decide.
        if (diffuse != nullptr || emissive != nullptr) {
            GvNodeHandle appearance(new GvAppearance);
            GvNodeHandle material(new GvMaterial);
            auto& m = static_cast<GvMaterial&>(*material);
            // The colour not asked for is set to black explicitly. The default diffuse colour of a
            // Material is not black and would mix into the result.
            m.diffuseColor.setValue(diffuse != nullptr ? *diffuse : Point3<float>{0, 0, 0});
            m.emissiveColor.setValue(emissive != nullptr ? *emissive : Point3<float>{0, 0, 0});
            static_cast<GvAppearance&>(*appearance).material.setValue(material.get());
            s.appearance.setValue(appearance.get());
        }
        return shape;
    }

    // Opaque shapes are drawn during traverse(), while transparent ones wait for
    // drawTransparentQueue() at the end. Blending thus finds the opaque background in place
    // whatever the order of the shapes.
    void draw(std::initializer_list<GvNode*> shapes, int32_t linesUseEmissive = 1)
    {
        GGvglRenderTraversal traversal(&gl);
        traversal.initStacks();
        // The traversal is given the address of this local, so it has to stay in scope until the
        // queue has been drawn.
        GCamera camera = gltest::frontCamera();
        traversal.setViewFrustum(&camera, 0);
        traversal.sortTransparent = 1;
        traversal.linesUseEmissive = linesUseEmissive;
        for (GvNode* shape : shapes)
            shape->traverse(traversal);
        traversal.drawTransparentQueue(0);
    }
};

TEST_F(VertexSetDraw, RgbaColoursBlendOverWhatIsBehind)
{
    const Point3<float> white{1, 1, 1};
    // Twice as wide as the front square and further back, so a white border stays visible around
    // it for the outside probe.
    GvNodeHandle backCoord = square(0.8f, -0.5f);
    GvNodeHandle back(new GvIndexedFaceSet);
    static_cast<GvIndexedFaceSet&>(*back).coord.setValue(backCoord.get());
    setInts(static_cast<GvIndexedFaceSet&>(*back).coordIndex, {0, 1, 2, 3, -1});
    // White comes from the emissive colour, so the background does not depend on any light.
    GvNodeHandle backShape = shapeOf(back.get(), nullptr, &white);

    GvNodeHandle rgba(new GvColorRGBA);
    const float red[] = {1, 0, 0, 0.5f, 1, 0, 0, 0.5f, 1, 0, 0, 0.5f, 1, 0, 0, 0.5f};
    static_cast<GvColorRGBA&>(*rgba).color.setValue(16, red);
    GvNodeHandle frontCoord = square(0.4f, 0.0f);

    GvNodeHandle triangles(new GvIndexedTriangleSet);
    auto& its = static_cast<GvIndexedTriangleSet&>(*triangles);
    its.coord.setValue(frontCoord.get());
    its.color.setValue(rgba.get());
    setInts(its.index, {0, 1, 2, 0, 2, 3});
    GvNodeHandle faces(new GvIndexedFaceSet);
    auto& ifs = static_cast<GvIndexedFaceSet&>(*faces);
    ifs.coord.setValue(frontCoord.get());
    ifs.color.setValue(rgba.get());
    setInts(ifs.coordIndex, {0, 1, 2, 3, -1});

    // Both geometry classes share the coordinates and RGBA colours and must give the same picture.
    for (GvNode* front : {triangles.get(), faces.get()}) {
        SCOPED_TRACE(front->getType().name());
        gl.clear(true, true, false, false);
        GvNodeHandle frontShape = shapeOf(front, nullptr, nullptr);
        draw({backShape.get(), frontShape.get()});
        // Behind only: white; through the square: half red, half white. The probe keeps off the diagonal:
        // this state keeps the default pass table, whose edges pass is on, so the triangle set's inner edge
        // blends twice. Frames run in the smooth mode, which draws faces only.
        const gltest::Rgb outside = rgbAt(14, 32);
        EXPECT_GT(outside.g, 230);
        const gltest::Rgb inside = rgbAt(27, 36);
        EXPECT_GT(inside.r, 230);
        // Half of red (1, 0, 0) over half of white (1, 1, 1) gives (1, 0.5, 0.5): red stays full,
        // while green and blue come to about 128.
        EXPECT_NEAR(inside.g, 128, 8);
        EXPECT_EQ(inside.g, inside.b);
    }
}

TEST_F(VertexSetDraw, LinesTakeTheEmissiveOrDiffuseColour)
{
    // The diffuse green needs a light to show; the emissive blue would be seen without one.
    lightFromFront();
    GvNodeHandle coord = square(0.8f, 0.0f);
    GvNodeHandle lines(new GvIndexedLineSet);
    auto& set = static_cast<GvIndexedLineSet&>(*lines);
    set.coord.setValue(coord.get());
    // The -1 separates the two diagonals, and the last line needs no closing -1.
    setInts(set.coordIndex, {0, 2, -1, 1, 3});
    const Point3<float> green{0, 1, 0};
    const Point3<float> blue{0, 0, 1};
    GvNodeHandle shape = shapeOf(lines.get(), &green, &blue);
    const struct {
        int32_t linesUseEmissive;
        bool blueWanted;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        gl.clear(true, true, false, false);
        draw({shape.get()}, c.linesUseEmissive);
        // The diagonals cross in the middle.
        gltest::Rgb seen{};
        // A line is about a pixel wide and may land beside the middle, so the brightest value of
        // three neighbouring pixels is taken for each channel.
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const gltest::Rgb p = rgbAt(32 + dx, 32);
            seen = {std::max(seen.r, p.r), std::max(seen.g, p.g), std::max(seen.b, p.b)};
        }
        EXPECT_EQ(seen.b > 200, c.blueWanted) << c.linesUseEmissive;
        EXPECT_EQ(seen.g > 200, !c.blueWanted) << c.linesUseEmissive;
    }
}

TEST_F(VertexSetDraw, PolygonDrawnImmediatelyAndCulledFromBehind)
{
    GvNodeHandle coord = square(0.5f, 0.0f);
    GvNodeHandle polygon(new GvPolygon);
    auto& p = static_cast<GvPolygon&>(*polygon);
    p.coord.setValue(coord.get());
    const Point3<float> yellow{1, 1, 0};
    GvNodeHandle shape = shapeOf(polygon.get(), nullptr, &yellow);
    draw({shape.get()});
    // The polygon was drawn without building a shell, as the null pointer shows.
    EXPECT_EQ(p.getShell(), nullptr);
    EXPECT_GT(rgbAt(32, 32).r, 200);
    EXPECT_GT(rgbAt(32, 32).g, 200);

    // Clockwise from the eye, through coordIndex: the eye is behind its plane.
    setInts(p.coordIndex, {3, 2, 1, 0});
    p.fieldChanged(&p.coordIndex);
    gl.clear(true, true, false, false);
    // Set up by hand and not through draw(), because the return value of doRender() is what is
    // checked.
    GGvglRenderTraversal traversal(&gl);
    traversal.initStacks();
    GCamera camera = gltest::frontCamera();
    traversal.setViewFrustum(&camera, 0);
    // -4 is the answer for a solid polygon seen from behind. With solid FALSE it is not culled,
    // doRender() returns 0, and this time a shell has been built.
    EXPECT_EQ(p.doRender(traversal), -4);
    p.solid.setValue(false);
    EXPECT_EQ(p.doRender(traversal), 0);
    EXPECT_NE(p.getShell(), nullptr);
}

}  // namespace
