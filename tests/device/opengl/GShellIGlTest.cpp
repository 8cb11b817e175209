/*
 * Draws small indexed shells and polylines through the OpenGL drawing code and checks what reaches
 * the driver: block modes, vertex counts, texture coordinates, buffer layout and, for the lit
 * cube, pixels. Indexing has two steps: a face list names tuples, and each tuple names a position
 * and the other attributes of one corner. The tests build a shell, call update() on those that
 * have faces, and then draw with a GlRecorder already in place, since the counts are read from its
 * blocks. The fixture's gl state is shared by the helpers, so flags such as useVertexBufferObject
 * are set before the draw they steer.
 */
#include "geometry/GShellI.h"

#include <gtest/gtest.h>

#include <vector>

#include "GlDrawTestSupport.h"
#include "ShellDrawTestSupport.h"
#include "geometry/GPolylineI.h"
#include "geometry/GTexCoordGen.h"
#include "geometry/ShellTestSupport.h"
#include "device/opengl/glRenderBuffer.h"
#include "traversal/GGeometryTraversal.h"

namespace {

using gltest::DrawFixture;
using gltest::GlRecorder;
using gltest::ShellDrawing;
using gltest::drawShell;
using gltest::kSize;
using gltest::rgbAt;
using shelltest::Held;

using HeldShellI = Held<GShellI>;
using GShellIGlTest = DrawFixture;

// A cube of side 1 about the origin, counter-clockwise seen from outside, one tuple per face corner (24
// tuples over 8 positions, one normal index per face).
HeldShellI indexedCube()
{
    // The bits of i choose the signs: bit 0 is x, bit 1 is y and bit 2 is z. Index 5 (binary 101)
    // gives (0.5, -0.5, 0.5).
    std::vector<Point3<float>> points;
    for (int32_t i = 0; i < 8; ++i)
        points.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    // Each face is a corner count followed by that many position indices, so six quads take 6 * 5
    // = 30 entries. The second quad, 4 5 7 6, has bit 2 set in every index and is the front face
    // at z = 0.5.
    const std::vector<int32_t> quads = {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4,
                                        4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5};
    return HeldShellI::adopt(GShellI::constructWithFaces(8, points.data(), static_cast<int32_t>(quads.size()),
                                                         quads.data(), true));
}

// Marks a texture set as generated without producing anything: generate() returns 0 and writes no
// coordinates, so the array the test stored in the set is what gets drawn.
class NoGenerator final : public GTexCoordGen {
public:
    int32_t generate(GGeometryTraversal&, GShell&, int32_t) override { return 0; }
    void restore(GGeometryTraversal&, int32_t) override {}
};

TEST_F(GShellIGlTest, ALitIndexedCubeDrawsEachFaceAsAPolygonThroughItsTuples)
{
    // With buffer objects off the faces go out as separate blocks, which the recorder can count
    // one by one.
    gl.useVertexBufferObject = false;
    lightFromFront();
    materialOf({1.0f, 0.0f, 0.0f});
    HeldShellI cube = indexedCube();
    cube->update();
    GGeometryTraversal traversal;
    {
        GlRecorder recorder(gl);
        EXPECT_EQ(drawShell(*cube, gl, traversal), 0);
        // An ASSERT, because the loop below would pass without checking anything if no block had
        // been recorded.
        ASSERT_EQ(recorder.blocks.size(), 6u);
        for (const auto& block : recorder.blocks) {
            EXPECT_EQ(block.mode, static_cast<GLenum>(GL_POLYGON));
            EXPECT_EQ(block.vertices, 4);
        }
    }
    // The front face (z = 0.5) faces the light: lit red in the middle, black outside the cube.
    const gltest::Rgb centre = rgbAt(kSize / 2, kSize / 2);
    // Thresholds instead of exact values leave room for rounding in the lighting.
    EXPECT_GT(centre.r, 200);
    EXPECT_LT(centre.g, 30);
    const gltest::Rgb corner = rgbAt(2, 2);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    EXPECT_EQ(gl.primitivesDrawn, 6);
}

TEST_F(GShellIGlTest, AnIndexedCubeBufferHoldsOneRecordPerTuple)
{
    if (!gl.hasVertexBufferObject)
        GTEST_SKIP() << "no buffer objects";
    HeldShellI cube = indexedCube();
    cube->update();
    // The shell holds the buffer, as its own drawing path does.
    glRenderBuffer* buffer = glRenderBuffer::create(&gl);
    refAssign(cube->deviceBuffer, buffer);
    ASSERT_EQ(ShellDrawing(*cube, gl)->glCreateBuffer(*buffer), 0);
    // Must stop the test on failure, because the stride is the divisor two checks further down.
    ASSERT_GT(buffer->stride, 0);
    // Position, normal (computed for the buffer) and the shell's one texture set, which falls back to
    // the positions.
    EXPECT_EQ(buffer->stride, 36);
    // Three sets of three floats make 9 * 4 = 36 bytes, one record for each of the 24 tuples. The
    // 36 indices are a separate count: 6 quads * 2 triangles * 3 corners.
    EXPECT_EQ(buffer->dataSize / buffer->stride, 24);
    EXPECT_EQ(buffer->indexCount, 36);
    // The lowest and highest index are 23 apart, so the indices span all 24 records.
    EXPECT_EQ(buffer->maxIndex - buffer->minIndex, 23);
}

TEST_F(GShellIGlTest, AGeneratedSetIsReadAtTheCoordinateIndex)
{
    // Two triangles over three positions; every tuple has a texture index of its own.
    const std::vector<Point3<float>> points = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}};
    // These indices name tuples 0 to 5, not the three positions. The list has 2 * (1 + 3) = 8
    // entries.
    const std::vector<int32_t> faces = {3, 0, 1, 2, 3, 3, 4, 5};
    HeldShellI shell = HeldShellI::adopt(GShellI::constructWithFaces(3, points.data(), 8, faces.data(), false));
    // The first number is the position and the last the texture index. The second triangle visits
    // the positions in the order 0, 2, 1, so its expected values differ from those of the first.
    const ShellVertexIndexRecord tuples[6] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 0, 2},
                                              {0, 0, 0, 3}, {2, 0, 0, 4}, {1, 0, 0, 5}};
    shell->setTuples(6, tuples);
    PointArray perTexIndex;
    PointArray perPosition;
    for (int32_t i = 0; i < 6; ++i)
        perTexIndex.append({static_cast<float>(i), 0, 0});
    for (int32_t i = 0; i < 3; ++i)
        perPosition.append({10.0f + static_cast<float>(i), 0, 0});
    // Set 0 has one entry per texture index (0 to 5), while set 1 has one per position (10 to 12).
    // The different ranges show which set and which index a recorded value came from.
    shell->setTexCoordArray(0, perTexIndex, 2);
    shell->setTexCoordArray(1, perPosition, 2);
    NoGenerator generator;
    shell->texCoordGenerators[1] = &generator;
    shell->update();

    gl.textureUnitsInUse = 2;
    gl.useVertexBufferObject = false;
    GlRecorder recorder(gl);
    ShellDrawing(*shell, gl)->glDrawFaces(false, false, false, true);
    std::vector<float> unit1;
    for (const auto& [unit, s] : recorder.multiTexCoords) {
        EXPECT_EQ(unit, static_cast<GLenum>(GL_TEXTURE1));
        unit1.push_back(s);
    }
    // Position indices 0 1 2 0 2 1 plus 10 give this sequence. Texture indices 3 to 5 would lie
    // past the end of the three entries in this set.
    EXPECT_EQ(unit1, (std::vector<float>{10, 11, 12, 10, 12, 11}));
}

TEST_F(GShellIGlTest, EdgesAndPointsGoThroughTheTuples)
{
    HeldShellI cube = indexedCube();
    cube->update();
    {
        GlRecorder recorder(gl);
        ShellDrawing(*cube, gl)->glDrawEdges(false, false, false);
        // One edge per quad side: the corners of different faces are different tuples.
        ASSERT_EQ(recorder.blocks.size(), 1u);
        EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_LINES));
        // 6 faces * 4 sides * 2 ends = 48. Sharing the cube's 12 geometric edges would give only
        // 24.
        EXPECT_EQ(recorder.blocks[0].vertices, 48);
        ShellDrawing(*cube, gl)->glDrawPoints(true, false);
        EXPECT_EQ(recorder.blocks.back().mode, static_cast<GLenum>(GL_POINTS));
        EXPECT_EQ(recorder.blocks.back().vertices, 24);
    }
    // Face colours outline the faces in line mode, which ends with the fill mode restored.
    const std::vector<Point3<float>> faceColors(6, Point3<float>{1.0f, 0.0f, 0.0f});
    cube->copyFaceColors(6, faceColors.data());
    GlRecorder recorder(gl);
    ShellDrawing(*cube, gl)->glDrawEdges(false, true, false);
    EXPECT_EQ(recorder.blocks.size(), 6u);
    // GL_POLYGON_MODE returns two values, front and back, so the query needs room for both.
    GLint modes[2] = {};
    gl.glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
}

TEST_F(GShellIGlTest, AnIndexedPolylineWithoutFacesRestartsOnItsLastTuple)
{
    Held<GPolylineI> line;
    PointArray points;
    for (int32_t i = 0; i < 300; ++i)
        points.append({0.001f * static_cast<float>(i), 0.0f, 0.0f});
    line->setVertexArray(points);
    line->setTuples(300, nullptr);
    GlRecorder recorder(gl);
    ShellDrawing(*line, gl)->glDrawFaces(false, false, false, false);
    ASSERT_EQ(recorder.blocks.size(), 2u);
    EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_LINE_STRIP));
    // The strip breaks after 256 vertices, and the next one repeats tuple 255 to keep the line
    // connected: 300 - 255 = 45 vertices, 301 in total.
    EXPECT_EQ(recorder.blocks[0].vertices, 256);
    EXPECT_EQ(recorder.blocks[1].vertices, 45);
}

TEST_F(GShellIGlTest, AnIndexedPolylineDrawsOneStripPerFace)
{
    lightFromFront();
    Held<GPolylineI> line;
    PointArray points;
    points.resize(4, true);
    line->setVertexArray(points);
    const ShellVertexIndexRecord tuples[3] = {{0, 0, 0, 0}, {3, 0, 0, 0}, {1, 0, 0, 0}};
    line->setTuples(3, tuples);
    // Two strips: 3 tuples (0, 1, 2), then 2 tuples (2, 0), in seven entries. The temporary vector
    // dies at the end of this statement, so its pointer is valid only during the call.
    line->setFaces(7, std::vector<int32_t>{3, 0, 1, 2, 2, 2, 0}.data());
    line->update();
    GGeometryTraversal traversal;
    GlRecorder recorder(gl);
    EXPECT_EQ(drawShell(*line, gl, traversal), 0);
    ASSERT_EQ(recorder.blocks.size(), 2u);
    EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_LINE_STRIP));
    EXPECT_EQ(recorder.blocks[0].vertices, 3);
    EXPECT_EQ(recorder.blocks[1].vertices, 2);
}

}  // namespace
