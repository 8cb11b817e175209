/*
 * Draws small shells through a real GL context and checks them from three sides: pixels read back,
 * GL calls caught by a recorder, and the layout of the buffers the shells end up with. Most tests
 * set up light, material and the buffer flags on the fixture's shared render state, draw, and then
 * look at the frame or at the shell's deviceBuffer. Immediate mode often serves as the yardstick
 * for the buffered paths, and a stored picture of a turned cube serves several tests. Since the
 * render state outlives a loop iteration, tests with several cases put their flags back at the end
 * of each one.
 */
#include "geometry/GShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "GlDrawTestSupport.h"
#include "ShellDrawTestSupport.h"
#include "geometry/GMesh.h"
#include "geometry/GObject.h"
#include "geometry/GPolyline.h"
#include "geometry/GShellI.h"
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
using shelltest::HeldShell;
using shelltest::makeShell;

class GShellGlTest : public DrawFixture {
protected:
    // Buffer objects and vertex arrays on, a red material lit from the front; false without buffer objects.
    bool redThroughBufferObjects()
    {
        // The capability is looked at before any flag is set, so a false result leaves the render
        // state as it was and the caller can skip the test.
        if (!gl.hasVertexBufferObject)
            return false;
        gl.useVertexBufferObject = true;
        gl.useVertexArrays = true;
        lightFromFront();
        materialOf({1.0f, 0.0f, 0.0f});
        return true;
    }
};

HeldShell redTriangle()
{
    // A face list is a run of faces, each a corner count followed by that many vertex indexes:
    // here one face of 3 corners using vertices 0, 1 and 2.
    return makeShell({{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}}, {3, 0, 1, 2});
}

// A cube of side 1 about the origin, counter-clockwise seen from outside.
HeldShell unitCube()
{
    std::vector<Point3<float>> points;
    // The three low bits of i pick the sign of x, y and z. Vertex 5 is binary 101, so it lies at
    // (0.5, -0.5, 0.5).
    for (int32_t i = 0; i < 8; ++i)
        points.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    // Six faces of five entries each, 30 in all, in the order back, front, bottom, top, left,
    // right. The face colours and the fanned list in later tests depend on this order and on the
    // stride of five.
    return makeShell(points,
                     {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4, 4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5});
}

// The bounds are loose because lighting and rounding may take a little off full red, while a black
// or wrongly coloured pixel still fails.
void expectRed(const gltest::Rgb& c)
{
    EXPECT_GT(c.r, 200);
    EXPECT_LT(c.g, 30);
    EXPECT_LT(c.b, 30);
}

TEST_F(GShellGlTest, ALitRedTriangleReadsBackRedAtTheCentre)
{
    lightFromFront();
    materialOf({1.0f, 0.0f, 0.0f});
    HeldShell triangle = redTriangle();
    GGeometryTraversal traversal;
    EXPECT_EQ(drawShell(*triangle, gl, traversal), 0);
    expectRed(rgbAt(kSize / 2, kSize / 2));
    // This pixel lies near the top left, outside the triangle, so it must still hold the black of
    // the cleared frame. It shows that the red at the centre is the triangle and not a filled
    // screen.
    const gltest::Rgb corner = rgbAt(2, kSize - 3);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    EXPECT_EQ(gl.drawCalls, 1);
}

// The quad lies wholly in the quarter where x and y are positive. A picture mirrored left to right
// would put red at (14, 50), and one turned upside down would put it at (50, 14), so both must
// stay without red.
TEST_F(GShellGlTest, TheCameraKeepsWorldRightOnTheRightAndUpAtTheTop)
{
    lightFromFront();
    materialOf({1.0f, 0.0f, 0.0f});
    HeldShell quad = makeShell({{0.2f, 0.2f, 0.0f}, {0.9f, 0.2f, 0.0f}, {0.9f, 0.9f, 0.0f}, {0.2f, 0.9f, 0.0f}},
                               {4, 0, 1, 2, 3});
    gl.useVertexArrays = false;
    GGeometryTraversal traversal;
    drawShell(*quad, gl, traversal);
    expectRed(rgbAt(50, 50));
    EXPECT_EQ(rgbAt(14, 50).r, 0);
    EXPECT_EQ(rgbAt(50, 14).r, 0);
}

TEST_F(GShellGlTest, BufferObjectsInASharedPoolDrawTheSameTriangle)
{
    if (!redThroughBufferObjects())
        GTEST_SKIP() << "no buffer objects";
    HeldShell first = redTriangle();
    // This triangle sits in the upper left corner, clear of the first one. Both can then be seen
    // in one frame, and a wrong vertex range would show as a missing triangle.
    HeldShell second = makeShell({{-1.0f, 0.6f, 0.0f}, {-0.6f, 0.6f, 0.0f}, {-0.8f, 0.95f, 0.0f}}, {3, 0, 1, 2});
    GGeometryTraversal traversal;
    drawShell(*first, gl, traversal);
    drawShell(*second, gl, traversal);
    expectRed(rgbAt(kSize / 2, kSize / 2));
    expectRed(rgbAt(6, 57));

    auto* firstBuffer = dynamic_cast<glRenderBuffer*>(first->deviceBuffer);
    auto* secondBuffer = dynamic_cast<glRenderBuffer*>(second->deviceBuffer);
    ASSERT_NE(firstBuffer, nullptr);
    ASSERT_NE(secondBuffer, nullptr);
    EXPECT_NE(firstBuffer->pool, nullptr);
    EXPECT_EQ(firstBuffer->pool, secondBuffer->pool);
    // Offsets into the pool are in bytes: the second shell's vertices start exactly where the
    // first shell's end.
    EXPECT_EQ(secondBuffer->vertexOffset, firstBuffer->dataSize);
    // The second shell's indexes are shifted past the first shell's vertices.
    EXPECT_EQ(secondBuffer->minIndex, 3);
    EXPECT_EQ(secondBuffer->maxIndex, 5);

    // Drawn again from the same buffers, and its ranges go back when the shell lets its buffer go.
    gl.clear(true, true, false, false);
    drawShell(*second, gl, traversal);
    expectRed(rgbAt(6, 57));
    // The pool pointer is taken out first, because firstBuffer must not be used once its shell has
    // released it. The second shell still has its range in the same pool.
    glRenderBuffer* pool = firstBuffer->pool;
    first->releaseBuffer();
    ASSERT_FALSE(pool->freeVertexRanges.empty());
    // The first shell was placed at the start of the pool, so the range it gives back begins at
    // byte 0.
    EXPECT_EQ(pool->freeVertexRanges.front().offset, 0);
}

// Pools start small; a shell that does not fit the free space left gets a new pool twice as large, and is
// drawn from its range there.
TEST_F(GShellGlTest, ANewPoolIsTwiceTheSizeOfTheLastAndDrawsFromItsRange)
{
    if (!redThroughBufferObjects())
        GTEST_SKIP() << "no buffer objects";
    // Copies of the red triangle, as many vertices as one buffer-drawn shell may have.
    const int32_t triangles = std::min(3000, gl.maxElementsVertices) / 3;
    std::vector<Point3<float>> points;
    std::vector<int32_t> faces;
    for (int32_t t = 0; t < triangles; ++t) {
        for (const Point3<float>& p : {Point3<float>{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}})
            points.push_back(p);
        // Triangle t owns vertices 3t to 3t + 2, so t = 2 adds the entries 3, 6, 7, 8. No vertex
        // is shared, which makes the shell fill a pool quickly.
        faces.insert(faces.end(), {3, 3 * t, 3 * t + 1, 3 * t + 2});
    }
    GGeometryTraversal traversal;
    std::vector<HeldShell> shells;
    const glRenderBuffer* firstPool = nullptr;
    glRenderBuffer* buffer = nullptr;
    // The vector keeps the earlier shells alive, so their ranges stay taken and the pool fills up.
    // The bound of 200 ends the loop if no second pool ever appears, and the check that the pools
    // differ then fails.
    while (shells.size() < 200) {
        shells.push_back(makeShell(points, faces));
        // All the shells cover the same pixels, so the frame is cleared before each draw. The red
        // read after the loop can then come from the last shell alone, the one in the new pool.
        gl.clear(true, true, false, false);
        drawShell(*shells.back(), gl, traversal);
        buffer = dynamic_cast<glRenderBuffer*>(shells.back()->deviceBuffer);
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->pool, nullptr);
        if (firstPool == nullptr)
            firstPool = buffer->pool;
        if (buffer->pool != firstPool)
            break;
    }
    EXPECT_EQ(firstPool->dataSize, glRenderBuffer::kFirstPoolVertexBytes);
    EXPECT_EQ(firstPool->indexBytes, glRenderBuffer::kFirstPoolIndexBytes);
    ASSERT_NE(buffer->pool, firstPool);
    EXPECT_EQ(buffer->pool->dataSize, 2 * glRenderBuffer::kFirstPoolVertexBytes);
    // The shell that caused the new pool is the first one in it, so its vertices start at byte 0.
    EXPECT_EQ(buffer->vertexOffset, 0);
    expectRed(rgbAt(kSize / 2, kSize / 2));
}

// The second shell's buffer has another layout (no colours) and is made while the first one's arrays are
// enabled: drawn right after its upload it must set its own arrays, not draw the first shell's vertices.
TEST_F(GShellGlTest, ABufferDrawnRightAfterItsUploadDrawsItsOwnVertices)
{
    if (!redThroughBufferObjects())
        GTEST_SKIP() << "no buffer objects";
    gl.style(GDrawPass::faces).flags |= GRenderModeSettings::kStyleColorMaterial;
    HeldShell green = makeShell({{-1.0f, 0.6f, 0.0f}, {-0.6f, 0.6f, 0.0f}, {-0.8f, 0.95f, 0.0f}}, {3, 0, 1, 2});
    const std::vector<Point3<float>> colors(3, Point3<float>{0.0f, 1.0f, 0.0f});
    green->copyColors(3, colors.data());
    HeldShell red = redTriangle();
    GGeometryTraversal traversal;
    drawShell(*green, gl, traversal);
    drawShell(*red, gl, traversal);
    auto* greenBuffer = dynamic_cast<glRenderBuffer*>(green->deviceBuffer);
    auto* redBuffer = dynamic_cast<glRenderBuffer*>(red->deviceBuffer);
    ASSERT_NE(greenBuffer, nullptr);
    ASSERT_NE(redBuffer, nullptr);
    // The green shell's records carry a colour and the red one's do not, so their sizes differ.
    // Array pointers left over from the first buffer would therefore step wrongly through the
    // second.
    EXPECT_NE(greenBuffer->stride, redBuffer->stride);
    EXPECT_GT(rgbAt(6, 57).g, 200);
    expectRed(rgbAt(kSize / 2, kSize / 2));
}

// Drawing with vertex colours changes GL's current colour behind the back of a remembered one. The
// test sets the same red before and after a green shell, so a setColor that still believed red to
// be current and skipped the GL call would leave the second triangle green.
TEST_F(GShellGlTest, VertexColoursDoNotLeaveTheColourCacheBehind)
{
    // Unlit: the current colour is what GL draws with.
    gl.setRenderMode(4);
    gl.style(GDrawPass::faces).flags |=
        GRenderModeSettings::kStyleColorMaterial | GRenderModeSettings::kStyleKeepColors;
    // Immediate mode sends a colour with the vertices, which is what changes GL's current colour
    // here.
    gl.useVertexArrays = false;
    gl.setColor(1.0f, 0.0f, 0.0f, 1.0f);
    HeldShell green = makeShell({{-1.0f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {-0.75f, 0.9f, 0.0f}}, {3, 0, 1, 2});
    const std::vector<Point3<float>> colors(3, Point3<float>{0.0f, 1.0f, 0.0f});
    green->copyColors(3, colors.data());
    GGeometryTraversal traversal;
    drawShell(*green, gl, traversal);
    EXPECT_GT(rgbAt(8, 52).g, 200);

    // With the colour flag cleared the second shell has to take its colour from the render state
    // and not from its vertices.
    gl.style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleColorMaterial;
    gl.setColor(1.0f, 0.0f, 0.0f, 1.0f);
    HeldShell plain = redTriangle();
    drawShell(*plain, gl, traversal);
    expectRed(rgbAt(kSize / 2, kSize / 2));
}

// The traversal remembers the last material set. A shell with colours of its own must leave that
// pointer null, so that the next shape sets its material again, while a plain shell must leave it
// alone.
TEST_F(GShellGlTest, VertexOrFaceColoursMakeTheNextShapeSetItsMaterial)
{
    GGeometryTraversal traversal;
    Held<GObject> material;
    for (const bool colored : {false, true}) {
        HeldShell shell = redTriangle();
        if (colored) {
            const Point3<float> green[] = {{0, 1, 0}};
            shell->copyFaceColors(1, green);
        }
        traversal.currentMaterial = material.get();
        drawShell(*shell, gl, traversal);
        // One comparison covers both rounds: the pointer is expected to be null exactly when the
        // shell was coloured.
        EXPECT_EQ(traversal.currentMaterial == nullptr, colored);
    }
}

TEST_F(GShellGlTest, AnIndexedCubeDrawsThePlainCubesImage)
{
    // One tuple per position: the tuples reach the same values as the plain shell's vertices.
    lightFromFront();
    materialOf({0.2f, 0.6f, 1.0f});
    Matrix turn;
    turn.setEuler(0.5f, 0.7f, 0.0f);
    gl.setWorldMatrix(turn);
    gl.useVertexArrays = false;
    HeldShell plain = unitCube();
    GGeometryTraversal traversal;
    drawShell(*plain, gl, traversal);
    const std::vector<uint8_t> expected = gltest::frame(gl);

    gl.clear(true, true, false, false);
    // The indexed shell is built from the plain one's 8 vertices and its face list. The count
    // passed for the list is the number of entries, 30 for the cube, and not the number of faces.
    Held<GShellI> indexed = Held<GShellI>::adopt(GShellI::constructWithFaces(
        8, plain->vertices.data(), plain->faces.getCount(), plain->faces.data(), false));
    drawShell(*indexed, gl, traversal);
    // The frames are compared byte for byte. Both went through immediate mode on the same context
    // with equal values, so no tolerance is needed.
    EXPECT_EQ(gltest::frame(gl), expected);
}

// The first draw fills a buffer with the old positions. The triangle then moves to the upper
// right, starting at x = 0.4, so red left at the centre would mean that the old buffer had been
// drawn again.
TEST_F(GShellGlTest, MovedVerticesAreDrawnFromAFreshBuffer)
{
    if (!redThroughBufferObjects())
        GTEST_SKIP() << "no buffer objects";
    HeldShell triangle = redTriangle();
    GGeometryTraversal traversal;
    drawShell(*triangle, gl, traversal);
    expectRed(rgbAt(kSize / 2, kSize / 2));

    const std::vector<Point3<float>> moved{{0.4f, 0.4f, 0.0f}, {0.9f, 0.4f, 0.0f}, {0.65f, 0.9f, 0.0f}};
    triangle->setVertices(3, moved.data());
    triangle->update();
    gl.clear(true, true, false, false);
    drawShell(*triangle, gl, traversal);
    EXPECT_EQ(rgbAt(kSize / 2, kSize / 2).r, 0);
    expectRed(rgbAt(52, 50));
}

// The frame against tests/data/out/lit_box.ppm (written afresh with TELVORA_WRITE_REFERENCE set).
void expectReferenceBox(GglRenderState& gl)
{
    const std::vector<uint8_t> pixels = gltest::frame(gl);
    const std::string path = std::string(TELVORA_TEST_DATA) + "/out/lit_box.ppm";
    // With the variable set, the frame is written and then read back below, so such a run compares
    // the picture with itself and says nothing about whether it is right.
    if (std::getenv("TELVORA_WRITE_REFERENCE") != nullptr) {
        // Both streams are binary, since on Windows a text stream would translate pixel bytes that
        // happen to equal line-end characters.
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << kSize << " " << kSize << "\n255\n";
        out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::string magic;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Reading the maximum stops before the newline that ends the header. That one character is
    // dropped here, as otherwise all the pixel bytes would be shifted by one.
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(width, kSize);
    ASSERT_EQ(height, kSize);
    std::vector<uint8_t> reference(pixels.size());
    // The vector is as large as the frame, so a file that is too short sets the stream's fail
    // state and is caught by the check that follows.
    in.read(reinterpret_cast<char*>(reference.data()), static_cast<std::streamsize>(reference.size()));
    ASSERT_TRUE(in.good());

    // Rasterisers may differ along edges: a few pixels may be off, the rest within a small step.
    int32_t off = 0;
    int32_t lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 3) {
        int32_t worst = 0;
        // A pixel is judged by its worst channel. For (20, 60, 100) against (25, 61, 110) the
        // differences are 5, 1 and 10, so it counts as off. The bytes are widened to int before
        // the subtraction, so a negative difference does not wrap.
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(pixels[i + c] - reference[i + c]));
        off += worst > 8 ? 1 : 0;
        lit += reference[i] + reference[i + 1] + reference[i + 2] > 0 ? 1 : 0;
    }
    // An empty reference would match an empty frame, so more than an eighth of its pixels must be
    // lit. For a frame of 64 by 64 that would be over 512 pixels, and at most 40 could be off.
    EXPECT_GT(lit, kSize * kSize / 8);
    EXPECT_LE(off, kSize * kSize / 100);
}

// The reference image's light from the upper right, material and render mode.
void lightAsTheReference(GglRenderState& gl, int32_t renderMode)
{
    GLightHandle light;
    gl.setLightingAllowed(true);
    gl.setRenderMode(renderMode);
    gl.setDirectionalLight(light, 0, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {-0.3f, -0.5f, -1.0f});
    gl.enableLight(0, light);
    GMaterialHandle material;
    gl.setMaterial(material, {0.0f, 0.0f, 0.0f}, {0.2f, 0.6f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f,
                   0.0f, false);
}

// The cube turned as in the reference image.
void drawTurnedCube(GglRenderState& gl, GShell& cube)
{
    // The turn brings faces with different normals into view, so a wrong normal or a smoothed edge
    // changes the picture.
    Matrix turn;
    turn.setEuler(0.5f, 0.7f, 0.0f);
    gl.setWorldMatrix(turn);
    GGeometryTraversal traversal;
    drawShell(cube, gl, traversal);
}

TEST_F(GShellGlTest, ALitBoxMatchesTheReferenceImage)
{
    // Flat: one colour per face from the face normals.
    lightAsTheReference(gl, 5);
    HeldShell cube = unitCube();
    drawTurnedCube(gl, *cube);
    expectReferenceBox(gl);
}

// A flat shell given no normals at all draws one colour per face in a smooth render mode too, whichever way
// its vertices reach GL.
TEST_F(GShellGlTest, AFlatShellWithoutNormalsDrawsOneColourPerFace)
{
    lightAsTheReference(gl, 6);
    for (const bool buffers : {false, true}) {
        SCOPED_TRACE(buffers ? "buffers" : "immediate");
        gl.clear(true, true, false, false);
        gl.useVertexArrays = buffers;
        // Where the driver has no buffer objects, the second round still runs and covers vertex
        // arrays alone.
        gl.useVertexBufferObject = buffers && gl.hasVertexBufferObject;
        // A new cube for each round, so that nothing built for the first way of drawing is carried
        // into the second.
        HeldShell cube = unitCube();
        cube->addAttributes(GShell::kAttributeFlat);
        drawTurnedCube(gl, *cube);
        expectReferenceBox(gl);
    }
}

// Faceted, face-coloured, indexed and large shells draw from a buffer made once, with the picture
// immediate mode draws.
TEST_F(GShellGlTest, EveryStaticShellDrawsFromABufferMadeOnceWithTheImmediatePicture)
{
    if (!gl.hasVertexBufferObject)
        GTEST_SKIP() << "no buffer objects";
    struct Case {
        const char* name;
        int32_t renderMode;
        bool faceColours;
        bool indexed;
        // This takes the place of the driver's limit on vertices for an indexed draw. The last
        // case sets 4, below the cube's 8 vertices, and the shell must still be drawn from a
        // buffer.
        int32_t elementsHint;
    };
    const Case cases[] = {{"faceted", 5, false, false, INT32_MAX},
                          {"face-coloured", 6, true, false, INT32_MAX},
                          {"faceted indexed", 5, false, true, INT32_MAX},
                          {"past the elements hint", 6, false, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lightAsTheReference(gl, c.renderMode);
        if (c.faceColours)
            gl.style(GDrawPass::faces).flags |= GRenderModeSettings::kStyleColorMaterial;
        // Assigned in each round, so the hint of one case does not carry over into the next.
        gl.maxElementsVertices = c.elementsHint;
        HeldShell plain = unitCube();
        Held<GShellI> indexed = Held<GShellI>::adopt(GShellI::constructWithFaces(
            8, plain->vertices.data(), plain->faces.getCount(), plain->faces.data(), false));
        // Both shells live until the end of the round, so the reference stays valid whichever of
        // them it names.
        GShell& cube = c.indexed ? static_cast<GShell&>(*indexed) : *plain;
        if (c.faceColours) {
            const std::vector<Point3<float>> colours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                        {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
            cube.copyFaceColors(6, colours.data());
        }
        // Immediate mode draws first, with both buffer flags off, to give the picture the buffered
        // frames are measured against.
        gl.useVertexBufferObject = false;
        gl.useVertexArrays = false;
        gl.clear(true, true, false, false);
        drawTurnedCube(gl, cube);
        const std::vector<uint8_t> expected = gltest::frame(gl);

        gl.useVertexBufferObject = true;
        gl.useVertexArrays = true;
        GVertexBuffer* made = nullptr;
        // Two frames are needed: the first may build the buffer, and the second must find the same
        // one. An unchanged pointer shows that it was kept and not built anew.
        for (int32_t frame = 0; frame < 2; ++frame) {
            gl.clear(true, true, false, false);
            GlRecorder recorder(gl);
            drawTurnedCube(gl, cube);
            // No recorded block means that no vertices went through immediate mode, and one index
            // type means a single indexed draw call for the whole cube.
            EXPECT_TRUE(recorder.blocks.empty());
            EXPECT_EQ(recorder.indexTypes.size(), 1u);
            if (frame == 0)
                made = cube.deviceBuffer;
            EXPECT_EQ(cube.deviceBuffer, made);
        }
        const std::vector<uint8_t> pixels = gltest::frame(gl);
        int32_t off = 0;
        // This loop counts colour bytes, not pixels, so one bad pixel can add up to 3 to a limit
        // of one hundredth of the pixel count.
        for (size_t i = 0; i < pixels.size(); ++i)
            off += std::abs(pixels[i] - expected[i]) > 8 ? 1 : 0;
        EXPECT_LE(off, kSize * kSize / 100);
        gl.style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleColorMaterial;
    }
}

// The unit cube's quads fanned into triangles over its eight vertices, as the face list of a shell.
std::vector<int32_t> fannedCubeFaces()
{
    HeldShell quads = unitCube();
    std::vector<int32_t> fanned;
    for (int32_t q = 0; q < 6; ++q) {
        // A quad takes five entries, its count and four indexes. Quad 1 starts at entry 5, so its
        // first index is at 6.
        const int32_t* v = quads->faces.data() + 5 * q + 1;
        // The fan turns about the quad's first corner and keeps its winding: 4, 5, 7, 6 becomes 4,
        // 5, 7 and 4, 7, 6.
        fanned.insert(fanned.end(), {3, v[0], v[1], v[2], 3, v[0], v[2], v[3]});
    }
    return fanned;
}

// The unit normal of the triangle a, b, c (counter-clockwise seen from its front).
Point3<float> triangleNormal(const Point3<float>& a, const Point3<float>& b, const Point3<float>& c)
{
    const Point3<float> u{b.x - a.x, b.y - a.y, b.z - a.z};
    const Point3<float> w{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of two edges leaving a. For (0, 0, 0), (1, 0, 0) and (0, 1, 0) it is (0,
    // 0, 1), pointing at the viewer who sees the corners counter-clockwise.
    const Point3<float> n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    // A triangle without area has length 0, and the division below would then give no usable
    // normal, so the corners must not lie on one line.
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / length, n.y / length, n.z / length};
}

// The fanned cube with vertices of its own for each triangle, stored in order or back to front so that the
// faces index them out of order. Each corner carries its face normal (as a faceted world is built), or
// with roundNormals its direction from the centre, so that a triangle's corners differ.
HeldShell cubeOfOwnCorners(bool backToFront, bool roundNormals = false)
{
    HeldShell quads = unitCube();
    const std::vector<int32_t> fanned = fannedCubeFaces();
    std::vector<Point3<float>> points;
    std::vector<Point3<float>> normals;
    // Eight entries cover one original quad: two triangles, each a count and three indexes.
    for (size_t f = 0; f < fanned.size(); f += 8) {
        // The step of two after 3 jumps over the second triangle's count at entry 4, so k takes
        // the values 1, 2, 3, 5, 6 and 7.
        for (size_t k = 1; k < 8; k += k == 3 ? 2 : 1)
            points.push_back(quads->vertices[fanned[f + k]]);
        // The last six points are this quad's two triangles. They lie in one plane, so the normal
        // of the first three serves all six.
        const Point3<float> n =
            triangleNormal(points[points.size() - 6], points[points.size() - 5], points[points.size() - 4]);
        normals.insert(normals.end(), 6, n);
    }
    if (roundNormals) {
        // A corner of the cube lies sqrt(0.75), about 0.866, from the centre. Dividing by that
        // gives a unit vector: 0.5 becomes about 0.577 on each axis.
        for (size_t i = 0; i < points.size(); ++i)
            normals[i] = points[i] * (1.0f / std::sqrt(0.75f));
    }
    const auto count = static_cast<int32_t>(points.size());
    std::vector<int32_t> faces;
    for (int32_t t = 0; t < count / 3; ++t) {
        faces.push_back(3);
        // There are 36 corners. Back to front, triangle 0 gets the indexes 35, 34, 33, and the
        // reversal below puts its corners in exactly those places, so both forms describe the same
        // triangles in the same order and winding.
        for (int32_t k = 0; k < 3; ++k)
            faces.push_back(backToFront ? count - 1 - (3 * t + k) : 3 * t + k);
    }
    // Points and normals have to be reversed together, or corners would be paired with the normals
    // of other faces.
    if (backToFront) {
        std::reverse(points.begin(), points.end());
        std::reverse(normals.begin(), normals.end());
    }
    HeldShell shell = makeShell(points, faces);
    shell->setNormals(count, normals.data(), false);
    return shell;
}

// Triangles whose records are their corners in draw order keep no index list: face-coloured face corners (a
// flat render mode) and shells whose triangles have vertices of their own (smooth, the normals differing
// within a triangle) are drawn as arrays from their range of the pool, with the very picture of the same
// triangles drawn through an index list. Letting such a buffer go gives back its vertices and no index range.
TEST_F(GShellGlTest, TrianglesInRecordOrderDrawAsArraysWithTheIndexedPicture)
{
    if (!gl.hasVertexBufferObject)
        GTEST_SKIP() << "no buffer objects";
    struct Case {
        const char* name;
        int32_t renderMode;
        bool faceColours;
        HeldShell (*indexed)();
        HeldShell (*inOrder)();
        // The number of records the indexed shell puts into the pool, which is also where the
        // second shell's records must start: 24 for six faces of four corners, 36 for twelve
        // triangles of three.
        int32_t records;
    };
    const Case cases[] = {
        {"face-coloured corners", 5, true, [] { return unitCube(); },
         [] {
             HeldShell quads = unitCube();
             // The two pointers form a range from which the eight vertices are copied, so the new
             // shell does not depend on quads after the lambda returns.
             return makeShell({quads->vertices.data(), quads->vertices.data() + 8}, fannedCubeFaces());
         },
         24},
        {"vertices of their own", 6, false, [] { return cubeOfOwnCorners(true, true); },
         [] { return cubeOfOwnCorners(false, true); }, 36}};
    const std::vector<Point3<float>> colours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lightAsTheReference(gl, c.renderMode);
        gl.useVertexBufferObject = true;
        gl.useVertexArrays = true;
        HeldShell indexed = c.indexed();
        HeldShell inOrder = c.inOrder();
        if (c.faceColours) {
            gl.style(GDrawPass::faces).flags |= GRenderModeSettings::kStyleColorMaterial;
            indexed->copyFaceColors(6, colours.data());
            // Each quad's colour for both of its triangles.
            std::vector<Point3<float>> twice;
            for (const Point3<float>& colour : colours)
                twice.insert(twice.end(), 2, colour);
            // The fanned cube has twelve faces where the plain one has six. Colours 0 and 1 go to
            // the two halves of quad 0, 2 and 3 to those of quad 1, and so on.
            inOrder->copyFaceColors(12, twice.data());
        }
        {
            GlRecorder calls(gl);
            gl.clear(true, true, false, false);
            drawTurnedCube(gl, *indexed);
            EXPECT_EQ(calls.indexTypes.size(), 1u);
            EXPECT_TRUE(calls.arrays.empty());
        }
        const std::vector<uint8_t> expected = gltest::frame(gl);
        // Guards the comparison further down: two black frames would be equal as well.
        EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](uint8_t v) { return v > 0; }),
                  kSize * kSize / 8);
        auto* indexedBuffer = dynamic_cast<glRenderBuffer*>(indexed->deviceBuffer);
        ASSERT_NE(indexedBuffer, nullptr);
        ASSERT_NE(indexedBuffer->pool, nullptr);
        // A copy taken before the second shell is drawn. That shell must need no index range, so
        // the list has to be the same after it has come and gone.
        const std::vector<glRenderBuffer::Range> freeIndexes = indexedBuffer->pool->freeIndexRanges;

        {
            GlRecorder calls(gl);
            gl.clear(true, true, false, false);
            drawTurnedCube(gl, *inOrder);
            EXPECT_TRUE(calls.indexTypes.empty());
            EXPECT_TRUE(calls.blocks.empty());
            // The indexed shell's records come first in the pool.
            ASSERT_EQ(calls.arrays.size(), 1u);
            // The pair is the first record and the record count of the array draw. In the first
            // case it is 24 and 36: the draw starts behind the indexed shell's records and covers
            // twelve triangles.
            EXPECT_EQ(calls.arrays[0], std::make_pair(GLint{c.records}, GLsizei{36}));
        }
        EXPECT_TRUE(gltest::frame(gl) == expected);
        auto* buffer = dynamic_cast<glRenderBuffer*>(inOrder->deviceBuffer);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->pool, indexedBuffer->pool);
        EXPECT_EQ(buffer->indexType, 0u);

        // What is needed from the buffer is copied out before the release, after which it must not
        // be used.
        glRenderBuffer* pool = buffer->pool;
        const int32_t vertexBytes = buffer->dataSize;
        inOrder->releaseBuffer();
        ASSERT_FALSE(pool->freeVertexRanges.empty());
        // The indexed shell keeps the start of the pool, so the freed range begins right after its
        // bytes.
        EXPECT_EQ(pool->freeVertexRanges.front().offset, indexedBuffer->dataSize);
        // At least, and not exactly: the returned range may join free space that lies behind it.
        EXPECT_GE(pool->freeVertexRanges.front().size, vertexBytes);
        ASSERT_EQ(pool->freeIndexRanges.size(), freeIndexes.size());
        for (size_t i = 0; i < freeIndexes.size(); ++i) {
            EXPECT_EQ(pool->freeIndexRanges[i].offset, freeIndexes[i].offset);
            EXPECT_EQ(pool->freeIndexRanges[i].size, freeIndexes[i].size);
        }
        // Gives back the other range too. The start record expected in a case counts from a pool
        // in which that case's indexed shell comes first.
        indexed->releaseBuffer();
        gl.style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleColorMaterial;
    }
}

// A pyramid seen from its apex: four triangles around the apex over a square base, each position shared by
// faces of other normals.
struct Pyramid {
    std::vector<Point3<float>> points{{-0.8f, -0.8f, 0}, {0.8f, -0.8f, 0}, {0.8f, 0.8f, 0}, {-0.8f, 0.8f, 0},
                                      {0, 0, 0.6f}};
    std::vector<int32_t> faces{3, 0, 1, 4, 3, 1, 2, 4, 3, 2, 3, 4, 3, 3, 0, 4};

    // A face takes four entries, so corner 1 of face 2 is entry 4 * 2 + 1 + 1 = 10. That holds
    // index 3, the point (-0.8, 0.8, 0). Corner 2 is the apex in all four faces.
    Point3<float> corner(int32_t face, int32_t k) const { return points[faces[4 * face + 1 + k]]; }

    // Each face with three vertices of its own carrying the face normal, as faceted worlds are built.
    HeldShell ownCorners() const
    {
        std::vector<Point3<float>> own;
        std::vector<Point3<float>> normals;
        std::vector<int32_t> list;
        for (int32_t f = 0; f < 4; ++f) {
            list.push_back(3);
            for (int32_t k = 0; k < 3; ++k) {
                // The index is the size before the point is added, so the corners are numbered 0
                // to 11 in order and no vertex is shared.
                list.push_back(static_cast<int32_t>(own.size()));
                own.push_back(corner(f, k));
            }
            normals.insert(normals.end(), 3, triangleNormal(corner(f, 0), corner(f, 1), corner(f, 2)));
        }
        HeldShell shell = makeShell(own, list);
        shell->setNormals(static_cast<int32_t>(normals.size()), normals.data(), false);
        return shell;
    }
};

// Faceted lit shells, however they are given, draw each face in the one colour its normal is lit with (a
// directional light, diffuse only), from a buffer whose triangles share records at their positions: at most
// one per position and one more per triangle, not one per corner.
TEST_F(GShellGlTest, FacetedLitShellsDrawEachFaceInTheColourOfItsNormal)
{
    if (!gl.hasVertexBufferObject)
        GTEST_SKIP() << "no buffer objects";
    const Pyramid pyramid;
    struct Case {
        const char* name;
        int32_t renderMode;
        bool flatAttribute;
        bool indexed;
        bool ownCorners;
    };
    const Case cases[] = {{"own corners with face normals", 6, false, false, true},
                          {"flat shell", 6, true, false, false},
                          {"flat indexed shell", 6, true, true, false},
                          {"flat render mode", 5, false, false, false}};
    const Point3<float> diffuse{0.2f, 0.6f, 1.0f};
    // The light travels along (-0.3, -0.5, -1), so the way to it is the opposite vector. Its
    // length is sqrt(1.34), which makes this factor about 0.864.
    const float toLight = 1.0f / std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lightAsTheReference(gl, c.renderMode);
        gl.useVertexBufferObject = true;
        gl.useVertexArrays = true;
        gl.clear(true, true, false, false);
        HeldShell plain = c.ownCorners ? pyramid.ownCorners() : makeShell(pyramid.points, pyramid.faces);
        Held<GShellI> indexed = Held<GShellI>::adopt(GShellI::constructWithFaces(
            5, pyramid.points.data(), static_cast<int32_t>(pyramid.faces.size()), pyramid.faces.data(), false));
        GShell& shell = c.indexed ? static_cast<GShell&>(*indexed) : *plain;
        if (c.flatAttribute)
            shell.addAttributes(GShell::kAttributeFlat);
        GGeometryTraversal traversal;
        drawShell(shell, gl, traversal);

        auto* buffer = dynamic_cast<glRenderBuffer*>(shell.deviceBuffer);
        ASSERT_NE(buffer, nullptr);
        EXPECT_NE(buffer->indexType, 0u);
        // Bytes divided by bytes per record gives the record count. Five positions plus four
        // triangles allow 9 records, where a record per corner would need 12.
        EXPECT_LE(buffer->dataSize / buffer->stride, 5 + 4);
        for (int32_t f = 0; f < 4; ++f) {
            SCOPED_TRACE(f);
            const Point3<float> a = pyramid.corner(f, 0);
            const Point3<float> b = pyramid.corner(f, 1);
            // The third corner is called e because c already names the case.
            const Point3<float> e = pyramid.corner(f, 2);
            const Point3<float> n = triangleNormal(a, b, e);
            // For face 0 the normal is (0, -0.6, 0.8), so the sum is -0.3 + 0.8 = 0.5 and lit is
            // about 0.432. With the diffuse colour that means a pixel near (22, 66, 110). A face
            // turned away from the light is held at 0.
            const float lit = std::max(0.0f, (0.3f * n.x + 0.5f * n.y + n.z) * toLight);
            // The face's centre as the camera at z = 3 sees it, and the pixels about it.
            const Point3<float> centre{(a.x + b.x + e.x) / 3, (a.y + b.y + e.y) / 3, (a.z + b.z + e.z) / 3};
            // Perspective spreads points nearer the camera outwards. The centre of face 0 is at y
            // = -0.533 and z = 0.2, so the scale is 3 / 2.8 and it appears at about -0.571. The
            // next two lines map -1 to 1 onto the frame.
            const float scale = 3.0f / (3.0f - centre.z);
            const auto x = static_cast<int32_t>((centre.x * scale + 1.0f) * kSize / 2);
            const auto y = static_cast<int32_t>((centre.y * scale + 1.0f) * kSize / 2);
            // A block of 5 by 5 pixels must show the same colour within 2 steps, which checks the
            // brightness and also that nothing is shaded across the face.
            for (int32_t dy = -2; dy <= 2; ++dy) {
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    const gltest::Rgb pixel = rgbAt(x + dx, y + dy);
                    EXPECT_NEAR(pixel.r, 255 * diffuse.x * lit, 2);
                    EXPECT_NEAR(pixel.g, 255 * diffuse.y * lit, 2);
                    EXPECT_NEAR(pixel.b, 255 * diffuse.z * lit, 2);
                }
            }
        }
    }
}

// A faceted face stays interpolated, one record per corner, where its corners are lit apart: vertex
// colours, a point light, or a specular highlight seen from close by.
TEST_F(GShellGlTest, FacetedFacesStayInterpolatedWhereTheirCornersAreLitApart)
{
    if (!gl.hasVertexBufferObject)
        GTEST_SKIP() << "no buffer objects";
    enum class Lit { vertexColours, pointLight, closeSpecular };
    const struct {
        const char* name;
        Lit lit;
    } cases[] = {{"vertex colours", Lit::vertexColours}, {"point light", Lit::pointLight},
                 {"specular seen close", Lit::closeSpecular}};
    const Pyramid pyramid;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lightAsTheReference(gl, 6);
        gl.useVertexBufferObject = true;
        gl.useVertexArrays = true;
        gl.clear(true, true, false, false);
        HeldShell shell = pyramid.ownCorners();
        GLightHandle light;
        GMaterialHandle material;
        switch (c.lit) {
        case Lit::vertexColours: {
            gl.style(GDrawPass::faces).flags |= GRenderModeSettings::kStyleColorMaterial;
            std::vector<Point3<float>> colours;
            // A face lists its two base corners first and the apex last, so the colours run from
            // red at the base to blue at the top.
            for (int32_t f = 0; f < 4; ++f)
                colours.insert(colours.end(), {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}});
            shell->copyColors(static_cast<int32_t>(colours.size()), colours.data());
            break;
        }
        case Lit::pointLight:
            gl.setPointLight(light, 0, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {0.4f, -0.6f, 0.3f}, {0.0f, 0.0f, -1.0f}, 0,
                             {1.0f, 0.0f, 0.0f}, 1.57f, 3.14159f);
            break;
        case Lit::closeSpecular:
            gl.setMaterial(material, {0.0f, 0.0f, 0.0f}, {0.2f, 0.2f, 0.2f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f},
                           1.0f, 2.0f, false);
            break;
        }
        GGeometryTraversal traversal;
        // Seen from a distance of 3, the direction to the eye differs clearly between corners of a
        // pyramid 1.6 wide, so a highlight cannot be one colour per face.
        traversal.eye = {0.0f, 0.0f, 3.0f};
        drawShell(*shell, gl, traversal);

        auto* buffer = dynamic_cast<glRenderBuffer*>(shell->deviceBuffer);
        ASSERT_NE(buffer, nullptr);
        // Four faces of three corners: with nothing shared there are 12 records, against the 9 or
        // fewer of the flat-drawn case.
        EXPECT_EQ(buffer->dataSize / buffer->stride, 12);
        // The bottom face near its base and near the apex.
        const gltest::Rgb base = rgbAt(kSize / 2, 10);
        const gltest::Rgb top = rgbAt(kSize / 2, 24);
        // The two pixels lie on one face, so one colour per face would make them nearly equal.
        // Summing the channels catches the red to blue change as well as a change in brightness.
        EXPECT_GT(std::abs(base.r - top.r) + std::abs(base.g - top.g) + std::abs(base.b - top.b), 6);
        gl.style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleColorMaterial;
    }
}

// A specular faceted shell far enough away that the view hardly turns across a triangle draws flat.
TEST_F(GShellGlTest, FarSpecularFacetsDrawFlat)
{
    if (!gl.hasVertexBufferObject)
        GTEST_SKIP() << "no buffer objects";
    Pyramid pyramid;
    // Scaled down, the base is 1.6 * 0.004 = 0.0064 wide. From a distance of 3 the direction to
    // the eye turns by only about 0.002 radians across it.
    for (Point3<float>& point : pyramid.points)
        point = point * 0.004f;
    lightAsTheReference(gl, 6);
    GMaterialHandle material;
    gl.setMaterial(material, {0.0f, 0.0f, 0.0f}, {0.2f, 0.2f, 0.2f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 1.0f,
                   20.0f, false);
    gl.useVertexBufferObject = true;
    gl.useVertexArrays = true;
    HeldShell shell = pyramid.ownCorners();
    GGeometryTraversal traversal;
    traversal.eye = {0.0f, 0.0f, 3.0f};
    drawShell(*shell, gl, traversal);
    auto* buffer = dynamic_cast<glRenderBuffer*>(shell->deviceBuffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer->indexType, 0u);
    // The highlight is still on, yet the record count must be that of shared, flat-drawn
    // triangles: at most 9 where separate corners would take 12.
    EXPECT_LE(buffer->dataSize / buffer->stride, 5 + 4);
}

// The list holds a triangle, a quad and two more triangles. The first triangle's block has to end
// when the quad comes, the quad is drawn as a polygon of its own, and the last two triangles share
// one block of 6 vertices.
TEST_F(GShellGlTest, ImmediateFacesGatherTrianglesAndDrawOtherFacesAlone)
{
    // All the points may coincide, as the test looks at the recorded calls and not at pixels.
    std::vector<Point3<float>> points(6, Point3<float>{0, 0, 0});
    HeldShell shell = makeShell(points, {3, 0, 1, 2, 4, 0, 1, 2, 3, 3, 1, 2, 3, 3, 3, 4, 5});
    gl.useVertexArrays = false;
    gl.useVertexBufferObject = false;
    GlRecorder recorder(gl);
    ShellDrawing(*shell, gl)->glDrawFaces(false, false, false, false);
    ASSERT_EQ(recorder.blocks.size(), 3u);
    EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(recorder.blocks[0].vertices, 3);
    EXPECT_EQ(recorder.blocks[1].mode, static_cast<GLenum>(GL_POLYGON));
    EXPECT_EQ(recorder.blocks[1].vertices, 4);
    EXPECT_EQ(recorder.blocks[2].mode, static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(recorder.blocks[2].vertices, 6);
    // Faces are counted, not GL blocks: three triangles and one quad went out in three blocks.
    EXPECT_EQ(gl.primitivesDrawn, 4);
}

TEST_F(GShellGlTest, StripsGridsAndFaceColouredWireframes)
{
    gl.useVertexArrays = false;
    gl.useVertexBufferObject = false;
    HeldShell square = makeShell(shelltest::unitSquare(), {4, 0, 1, 2, 3});
    square->buildStrips();
    {
        GlRecorder recorder(gl);
        ShellDrawing(*square, gl)->glDrawFaces(false, true, false, false);
        ASSERT_EQ(recorder.blocks.size(), 1u);
        EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
        // A square is two triangles, and a strip needs 4 vertices for them where separate
        // triangles would need 6.
        EXPECT_EQ(recorder.blocks[0].vertices, 4);
    }
    std::vector<Point3<float>> grid;
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c)
            grid.push_back({static_cast<float>(c), static_cast<float>(r), 0.0f});
    }
    Held<GMesh> mesh(3, 3, grid.data());
    {
        GlRecorder recorder(gl);
        ShellDrawing(*mesh, gl)->glDrawFaces(true, false, false, false);
        // Three rows of points have two gaps between them, and each gap becomes one strip of 2 * 3
        // = 6 vertices.
        ASSERT_EQ(recorder.blocks.size(), 2u);
        EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_QUAD_STRIP));
        EXPECT_EQ(recorder.blocks[1].vertices, 6);
    }
    // Face colours outline the faces in line mode, which ends with the fill mode restored.
    const std::vector<Point3<float>> faceColors{{1.0f, 0.0f, 0.0f}};
    square->copyFaceColors(1, faceColors.data());
    ShellDrawing(*square, gl)->glDrawEdges(false, false, false);
    // GL answers this query with two values, for front and back faces, so the array needs room for
    // both.
    GLint modes[2] = {};
    gl.glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
}

TEST_F(GShellGlTest, PointsNormalsAndBoxPasses)
{
    std::vector<Point3<float>> points;
    for (int32_t i = 0; i < 300; ++i)
        points.push_back({0.001f * static_cast<float>(i), 0.0f, 0.0f});
    HeldShell shell = makeShell(points, {3, 0, 1, 2});
    {
        GlRecorder recorder(gl);
        ShellDrawing(*shell, gl)->glDrawNormals(0.1f, true);
        // The shell has no normals yet, so the pass must draw nothing at all.
        EXPECT_TRUE(recorder.blocks.empty());
    }
    const std::vector<Point3<float>> normals(300, Point3<float>{0.0f, 0.0f, 1.0f});
    shell->setNormals(300, normals.data(), false);
    // This recorder stays for the rest of the test, so blocks add up: the normals take 0 and 1,
    // the points take 2, and the box comes last.
    GlRecorder recorder(gl);
    ShellDrawing(*shell, gl)->glDrawNormals(0.1f, true);
    ASSERT_EQ(recorder.blocks.size(), 2u);
    EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_LINES));
    // Each normal is a line of two vertices and a block holds up to 512, so 300 normals split into
    // 256 and 44: 512 vertices and then 88.
    EXPECT_EQ(recorder.blocks[0].vertices, 512);
    EXPECT_EQ(recorder.blocks[1].vertices, 88);
    ShellDrawing(*shell, gl)->glDrawPoints(true, false);
    ASSERT_EQ(recorder.blocks.size(), 3u);
    EXPECT_EQ(recorder.blocks[2].mode, static_cast<GLenum>(GL_POINTS));
    EXPECT_EQ(recorder.blocks[2].vertices, 300);
    ShellDrawing(*shell, gl)->glDrawBBox();
    EXPECT_EQ(recorder.blocks.back().mode, static_cast<GLenum>(GL_LINE_LOOP));
}

// The shell has two coordinate sets but three units are in use. Unit 2 finds no set of its own and
// must repeat set 1, whose 0.75 cannot be mistaken for the 0.25 of set 0.
TEST_F(GShellGlTest, UnitsBeyondTheShellsSetsTakeTheLastSetWithData)
{
    HeldShell shell = redTriangle();
    const std::vector<Point3<float>> set0(3, Point3<float>{0.25f, 0, 0});
    const std::vector<Point3<float>> set1(3, Point3<float>{0.75f, 0, 0});
    shell->setTexCoords2(0, 3, set0.data());
    shell->setTexCoords2(1, 3, set1.data());
    gl.textureUnitsInUse = 3;
    gl.useVertexArrays = false;
    gl.useVertexBufferObject = false;
    GlRecorder recorder(gl);
    ShellDrawing(*shell, gl)->glDrawFaces(false, false, false, true);
    // Three vertices with one call each for units 1 and 2 make 6. The recorded calls come in
    // pairs, unit 1 first, which is why the loop steps by two.
    ASSERT_EQ(recorder.multiTexCoords.size(), 6u);
    for (size_t i = 0; i < recorder.multiTexCoords.size(); i += 2) {
        EXPECT_EQ(recorder.multiTexCoords[i].first, static_cast<GLenum>(GL_TEXTURE1));
        EXPECT_EQ(recorder.multiTexCoords[i + 1].first, static_cast<GLenum>(GL_TEXTURE2));
        EXPECT_EQ(recorder.multiTexCoords[i].second, 0.75f);
        EXPECT_EQ(recorder.multiTexCoords[i + 1].second, 0.75f);
    }
}

// To keep the line unbroken, a new block starts by repeating the last vertex of the one before.
// The first block takes 256 points and the second adds 255, making 511; the last has the remaining
// 89 and one repeated, so 90.
TEST_F(GShellGlTest, APolylineWithoutFacesIsOneLineJoinedAcrossItsBlocks)
{
    Held<GPolyline> line;
    std::vector<Point3<float>> points;
    for (int32_t i = 0; i < 600; ++i)
        points.push_back({0.001f * static_cast<float>(i), 0.0f, 0.0f});
    line->setVertices(600, points.data());
    GlRecorder recorder(gl);
    ShellDrawing(*line, gl)->glDrawFaces(false, false, false, false);
    ASSERT_EQ(recorder.blocks.size(), 3u);
    EXPECT_EQ(recorder.blocks[0].vertices, 256);
    EXPECT_EQ(recorder.blocks[1].vertices, 256);
    EXPECT_EQ(recorder.blocks[2].vertices, 90);
    for (const auto& block : recorder.blocks)
        EXPECT_EQ(block.mode, static_cast<GLenum>(GL_LINE_STRIP));
}

TEST_F(GShellGlTest, SilhouettesIndexTheShellsThirtyTwoBitEdgeList)
{
    gl.useVertexArrays = true;
    gl.setRenderMode(10);
    gl.color(GDrawPass::silhouette) = {1.0f, 1.0f, 1.0f, 1.0f};
    gl.style(GDrawPass::silhouette).flags &= ~GRenderModeSettings::kStyleKeepColors;
    HeldShell cube = unitCube();
    GGeometryTraversal traversal;
    // Which edges form the outline depends on where the viewer stands, so the traversal is given
    // an eye at z = 3 before the draw.
    traversal.eye = {0.0f, 0.0f, 3.0f};
    GlRecorder recorder(gl);
    drawShell(*cube, gl, traversal);
    ASSERT_FALSE(recorder.indexTypes.empty());
    EXPECT_EQ(recorder.indexTypes.back(), static_cast<GLenum>(GL_UNSIGNED_INT));
    // Seen from the front the outline is the front square's border, about 0.6 of the half-width out.
    int32_t outline = 0;
    // The middle row crosses the outline once on the left and once on the right, each one pixel
    // wide, hence 2. An extra inner edge or a filled face would raise the count.
    for (int32_t x = 0; x < kSize; ++x)
        outline += rgbAt(x, kSize / 2).r > 100 ? 1 : 0;
    EXPECT_EQ(outline, 2);
    EXPECT_EQ(rgbAt(kSize / 2, kSize / 2).r, 0);
}

}  // namespace
