// Drawing from caller memory on the Direct3D 9 render state over the recording device.

#include "device/dx9/Dx9StateOnDevice.h"
#include "traversal/GFvfVertexArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Dx9MemoryDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.initialized);
        s.clearLog();
    }

    Dx9StateOnDevice s{D3D9Description{}, 64, 64};
    const std::vector<Point3<float>> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
};

TEST_F(Dx9MemoryDrawing, PolygonsAreFansOfAtLeastThreePoints)
{
    EXPECT_EQ(s.state->drawPolygon(0, 2, square.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), -1);
    const int32_t outside[] = {0, 1, 4};
    EXPECT_EQ(s.state->drawPolygon(0, 4, square.data(), nullptr, nullptr, 0, nullptr, outside, 3, nullptr), -1);
    EXPECT_TRUE(s.scope.log().calls().empty());

    // Unlit: positions and the current colour, plus one set of coordinates taken from the points.
    EXPECT_EQ(s.state->drawPolygon(0, 4, square.data(), nullptr, nullptr, 1, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(s.calls("SetFVF"), std::vector<std::string>{"fvf=0x142"});
    EXPECT_EQ(s.calls("DrawPrimitiveUP"), std::vector<std::string>{"type=6, primitiveCount=2, stride=24"});
    const int32_t indices[] = {0, 1, 2, 3, 0};
    EXPECT_EQ(s.state->drawPolygon(0, 4, square.data(), nullptr, nullptr, 0, nullptr, indices, 5, nullptr), 0);
    ASSERT_EQ(s.calls("DrawIndexedPrimitiveUP").size(), 1u);
    EXPECT_EQ(s.calls("DrawIndexedPrimitiveUP")[0],
              "type=6, minVertexIndex=0, vertexCount=4, primitiveCount=3, indexFormat=102, stride=16");
}

TEST_F(Dx9MemoryDrawing, IndexedArraysCountPrimitivesFromTheirIndices)
{
    struct Vertex {
        float x, y, z;
    };
    const std::vector<Vertex> vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    GFvfVertexArray array;
    array.data = vertices.data();
    array.format = GFvfVertexArray::kPosition;
    array.stride = sizeof(Vertex);
    array.vertexCount = 4;
    const int32_t seven[] = {0, 1, 2, 0, 2, 3, 1};
    EXPECT_EQ(s.state->drawIndexed(array, kPrimitiveTriangleList, 7, seven), 0);
    ASSERT_EQ(s.calls("DrawIndexedPrimitiveUP").size(), 1u);
    EXPECT_NE(s.calls("DrawIndexedPrimitiveUP")[0].find("primitiveCount=2"), std::string::npos);

    // Indices past the array and arrays too short for their primitives are refused before the device.
    s.clearLog();
    const int32_t beyond[] = {0, 1, 9};
    EXPECT_EQ(s.state->drawIndexed(array, kPrimitiveTriangleList, 3, beyond), -1);
    EXPECT_EQ(s.state->drawArrays(array, kPrimitiveTriangleList, 2, 0), -1);
    EXPECT_EQ(s.state->drawArrays(array, kPrimitiveTriangleStrip, 2, 1), -1);
    EXPECT_TRUE(s.calls("DrawPrimitiveUP").empty());
    EXPECT_TRUE(s.calls("DrawIndexedPrimitiveUP").empty());
    EXPECT_EQ(s.state->drawArrays(array, kPrimitiveTriangleStrip, 2, 0), 0);
    EXPECT_EQ(s.calls("DrawPrimitiveUP"), std::vector<std::string>{"type=5, primitiveCount=2, stride=12"});
}

TEST_F(Dx9MemoryDrawing, OutlinesDrawUnlitLinesAndRestoreTheStage)
{
    s.state->setLighting(true);
    s.clearLog();
    EXPECT_TRUE(s.state->drawLine({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(s.calls("DrawPrimitiveUP"), std::vector<std::string>{"type=2, primitiveCount=12, stride=16"});
    EXPECT_TRUE(s.state->lighting);
    const float quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    EXPECT_TRUE(s.state->drawLineLoop(quad));
    EXPECT_EQ(s.calls("DrawPrimitiveUP").back(), "type=2, primitiveCount=4, stride=16");
    EXPECT_TRUE(s.state->drawTexturedRect(0, 0, 1, 1, 0, 0, 0, 1, 1));
    EXPECT_EQ(s.calls("DrawPrimitiveUP").back(), "type=5, primitiveCount=2, stride=24");
}

}  // namespace
