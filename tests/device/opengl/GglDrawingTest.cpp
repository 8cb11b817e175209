#include <gtest/gtest.h>

#include <vector>

#include "GlDrawTestSupport.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/glRenderBuffer.h"
#include "traversal/GFvfVertexArray.h"

namespace {

using gltest::DrawFixture;
using gltest::GlRecorder;
using gltest::kSize;
using gltest::rgbAt;

using GglDrawingTest = DrawFixture;

void expectNear(const Matrix& a, const Matrix& b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), 1e-5f) << r << "," << c;
    }
}

TEST_F(GglDrawingTest, SubdividedSpheresHaveTwentyTimesFourToTheDepthTriangles)
{
    for (const auto& [depth, triangles] : {std::pair{0, 20}, std::pair{2, 320}}) {
        GlRecorder recorder(gl);
        gl.drawSubdividedSphere(0.5f, {0.0f, 0.0f, 0.0f}, depth, true, true);
        ASSERT_EQ(recorder.blocks.size(), 1u);
        EXPECT_EQ(recorder.blocks[0].mode, static_cast<GLenum>(GL_TRIANGLES));
        EXPECT_EQ(recorder.blocks[0].vertices, 3 * triangles);
    }
}

TEST_F(GglDrawingTest, ASphereAwayFromTheOriginIsDrawnAtItsCentre)
{
    gl.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    gl.drawSubdividedSphere(0.25f, {0.5f, 0.5f, 0.0f}, 1, false, false);
    EXPECT_GT(rgbAt(48, 48).r, 200);
    EXPECT_EQ(rgbAt(kSize / 2, kSize / 2).r, 0);
}

TEST_F(GglDrawingTest, SphereFaceNormalsPointOutwards)
{
    lightFromFront();
    materialOf({1.0f, 1.0f, 1.0f});
    // The icosahedron's faces turn clockwise seen from outside.
    gl.setCulling(true, true);
    gl.drawSubdividedSphere(0.5f, {0.0f, 0.0f, 0.0f}, 1, false, true);
    EXPECT_GT(rgbAt(kSize / 2, kSize / 2).r, 150);
}

TEST_F(GglDrawingTest, TheSameClientArraysTwiceKeepTheSameMask)
{
    const std::vector<Point3<float>> points(3, Point3<float>{0, 0, 0});
    const GglArrayDescription descriptions[] = {
        {3, GL_FLOAT, points.data(), GglRenderState::kArrayVertices},
        {3, GL_FLOAT, points.data(), GglRenderState::kArrayNormals},
        {2, GL_FLOAT, points.data(), GglRenderState::kArrayTexCoords},
    };
    const uint32_t first = gl.setClientArrays(3, descriptions, 12);
    const uint32_t second = gl.setClientArrays(3, descriptions, 12);
    EXPECT_EQ(first, 0x1u | 0x4u | 0x100u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(gl.enabledClientArrays, first);
    EXPECT_TRUE(gl.glIsEnabled(GL_NORMAL_ARRAY));
    gl.disableClientArrays(gl.enabledClientArrays);
    EXPECT_FALSE(gl.glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(gl.glIsEnabled(GL_TEXTURE_COORD_ARRAY));
}

TEST_F(GglDrawingTest, SemanticMatricesComeFromTheHeldOnes)
{
    Matrix world;
    world.setEuler(0.3f, 0.2f, 0.1f);
    world.m[3][0] = 2.0f;
    gl.setWorldMatrix(world);
    Matrix expected;
    multiplyMatrices(expected, world, gl.viewMatrix);
    ASSERT_TRUE(expected.invert());
    expected.transpose();
    expectNear(gl.getSemanticMatrix(11), expected);
    expectNear(gl.getSemanticMatrix(35), Matrix());
}

TEST_F(GglDrawingTest, FindRenderBufferTakesTheFirstLevelsAtOrAboveTheLimits)
{
    auto* other = glRenderBuffer::create(&gl);
    other->key = 7;
    other->levels[0] = {{1, 10}};
    other->levels[1] = {{2, 5}};
    auto* match = glRenderBuffer::create(&gl);
    match->key = 7;
    match->levels[0] = {{11, 4}, {12, 20}};
    match->levels[1] = {{21, 3}, {22, 30}};
    gl.addRenderBuffer(other);
    gl.addRenderBuffer(match);
    EXPECT_EQ(gl.findRenderBuffer(7, 8, 6), match);
    EXPECT_EQ(other->selection[0], 1);
    EXPECT_EQ(match->selection[0], 12);
    EXPECT_EQ(match->selection[1], 22);
    EXPECT_EQ(gl.findRenderBuffer(7, 25, 0), nullptr);
    EXPECT_EQ(gl.findRenderBuffer(8, 0, 0), nullptr);
}

// The vertices' packed A8R8G8B8 colours draw over the current colour, which holds again afterwards.
TEST_F(GglDrawingTest, InterleavedArraysDrawAndRefuseIndexesOutsideTheVertices)
{
    struct Vertex {
        float x, y, z;
        uint32_t diffuse;
        float s, t;
    };
    constexpr uint32_t kGreen = 0xFF00FF00u;
    const Vertex vertices[3] = {{-0.5f, -0.5f, 0, kGreen, 0, 0}, {0.5f, -0.5f, 0, kGreen, 1, 0},
                                {0.0f, 0.5f, 0, kGreen, 0, 1}};
    GFvfVertexArray array;
    array.data = vertices;
    array.format = GFvfVertexArray::kPosition | GFvfVertexArray::kDiffuse | 0x100;
    array.stride = sizeof(Vertex);
    array.vertexCount = 3;
    EXPECT_EQ(array.texCoordOffset(0), 16);
    gl.setColor(1.0f, 0.0f, 0.0f, 1.0f);

    const int32_t outside[3] = {0, 1, 3};
    EXPECT_EQ(gl.drawIndexed(array, kPrimitiveTriangleList, 3, outside), 0);
    EXPECT_EQ(rgbAt(kSize / 2, kSize / 2).g, 0);
    EXPECT_EQ(gl.drawCalls, 0);

    const int32_t indices[3] = {0, 1, 2};
    EXPECT_EQ(gl.drawIndexed(array, kPrimitiveTriangleList, 3, indices), 0);
    EXPECT_GT(rgbAt(kSize / 2, kSize / 2).g, 200);
    EXPECT_LT(rgbAt(kSize / 2, kSize / 2).r, 50);
    EXPECT_EQ(gl.drawCalls, 1);
    EXPECT_EQ(gl.primitivesDrawn, 1);
    EXPECT_FALSE(gl.glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(gl.glIsEnabled(GL_COLOR_ARRAY));
    float current[4] = {};
    gl.glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(current[0], 1.0f);
    EXPECT_EQ(current[1], 0.0f);
}

// A particle batch's buffer: made once over a quad index list, refilled in place each time, drawn with the
// records' packed colours, the current colour holding again after; fills and draws past its size refused.
TEST_F(GglDrawingTest, DynamicBuffersDrawWhatTheirLastFillHeld)
{
    struct Vertex {
        float x, y, z;
        uint32_t diffuse;
        float u, v;
    };
    constexpr uint32_t kGreen = 0xFF00FF00u;
    auto quadAt = [](float left) {
        const float right = left + 0.5f;
        return std::vector<Vertex>{{left, -0.5f, 0, kGreen, 0, 1}, {left, 0.5f, 0, kGreen, 0, 0},
                                   {right, 0.5f, 0, kGreen, 1, 0}, {right, -0.5f, 0, kGreen, 1, 1}};
    };
    const std::vector<uint16_t> indices{0, 3, 1, 1, 3, 2, 4, 7, 5, 5, 7, 6};
    ASSERT_EQ(gl.quadBatchPath(), GRenderState::QuadBatchPath::kDynamicBuffers);
    GVertexBuffer* buffer = nullptr;
    ASSERT_TRUE(gl.createDynamicBuffer(buffer, 8, indices));
    ASSERT_NE(buffer, nullptr);
    const uint32_t name = static_cast<glRenderBuffer*>(buffer)->vertexBuffer;
    gl.setColor(1.0f, 0.0f, 0.0f, 1.0f);
    constexpr int32_t kLeft = kSize / 4;
    constexpr int32_t kRight = 3 * kSize / 4;
    for (const float left : {-0.75f, 0.25f}) {
        gl.clear(true, true, false, false);
        const std::vector<Vertex> quad = quadAt(left);
        ASSERT_TRUE(gl.fillDynamicBuffer(*buffer, quad.data(), int32_t(quad.size() * sizeof(Vertex))));
        EXPECT_EQ(gl.drawIndexedBuffer(*buffer, 4, 2), 0);
        const bool onLeft = left < 0.0f;
        EXPECT_EQ(rgbAt(onLeft ? kLeft : kRight, kSize / 2).g, 255) << left;
        EXPECT_EQ(rgbAt(onLeft ? kRight : kLeft, kSize / 2).g, 0) << left;
        EXPECT_EQ(static_cast<glRenderBuffer*>(buffer)->vertexBuffer, name);
    }
    float current[4] = {};
    gl.glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(current[0], 1.0f);
    EXPECT_FALSE(gl.glIsEnabled(GL_COLOR_ARRAY));
    const std::vector<Vertex> three(12);
    EXPECT_FALSE(gl.fillDynamicBuffer(*buffer, three.data(), int32_t(three.size() * sizeof(Vertex))));
    EXPECT_EQ(gl.drawIndexedBuffer(*buffer, 12, 2), -1);
    EXPECT_EQ(gl.drawIndexedBuffer(*buffer, 8, 6), -1);
    refReleaseObject(buffer);
}

TEST_F(GglDrawingTest, IndexedPolygonsSkipIndexesOutsideTheirPoints)
{
    const Point3<float> points[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    const Point3<float> colors[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const int32_t indices[5] = {0, 1, 99, 2, 3};
    EXPECT_EQ(gl.drawPolygon(0, 4, points, nullptr, colors, 0, nullptr, indices, 5, nullptr), 0);
    EXPECT_GT(rgbAt(kSize / 2, kSize / 2).b, 200);
    EXPECT_EQ(gl.drawPolygon(0, 2, points, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), -1);
}

TEST_F(GglDrawingTest, BoxesAndOutlinesAreDrawnUnlitAndLeaveLightingAsItWas)
{
    gl.setLighting(true);
    gl.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(gl.drawLine({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(gl.glIsEnabled(GL_LIGHTING));
    const float quad[12] = {-0.9f, -0.9f, 0, 0.9f, -0.9f, 0, 0.9f, 0.9f, 0, -0.9f, 0.9f, 0};
    EXPECT_TRUE(gl.drawLineLoop(quad));
    EXPECT_TRUE(gl.glIsEnabled(GL_LIGHTING));
    // Unlit white lines, not the black of an unlit scene.
    int32_t lit = 0;
    for (int32_t x = 0; x < kSize; ++x)
        lit += rgbAt(x, kSize / 2).r > 200 ? 1 : 0;
    EXPECT_GE(lit, 2);
    EXPECT_TRUE(gl.drawTexturedRect(-0.2f, -0.2f, 0.2f, 0.2f, 0.0f, 0, 0, 1, 1));
    EXPECT_EQ(gl.primitivesDrawn, 2);
}

}  // namespace

namespace {

TEST(GglArrays, ElementBytesAndInterleavedCopiesPadWithOne)
{
    const struct {
        GLenum type;
        GLint count;
        int32_t bytes;
    } sizes[] = {{GL_UNSIGNED_BYTE, 4, 4}, {GL_SHORT, 2, 4}, {GL_FLOAT, 3, 12}, {GL_DOUBLE, 2, 16}, {0x1234, 3, 0}};
    for (const auto& c : sizes)
        EXPECT_EQ(GglRenderState::glArrayBytes({c.count, c.type, nullptr, 0}), c.bytes) << c.type;

    const Point3<float> points[2] = {{1, 2, 3}, {4, 5, 6}};
    float interleaved[2][5] = {};
    const GglArrayDescription fourFloats{4, GL_FLOAT, reinterpret_cast<const void*>(uintptr_t{4}), 0};
    GglRenderState::copyVertices(fourFloats, interleaved, sizeof(interleaved[0]), 2, points);
    EXPECT_EQ(interleaved[0][0], 0.0f);
    EXPECT_EQ(interleaved[0][1], 1.0f);
    EXPECT_EQ(interleaved[0][4], 1.0f);
    EXPECT_EQ(interleaved[1][3], 6.0f);
    EXPECT_EQ(interleaved[1][4], 1.0f);
}

}  // namespace
