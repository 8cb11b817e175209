// A Direct3D 9 device with less texture memory than a world's textures take draws them all, smaller: the
// texture that does not fit makes room (purge, lower formats, evict, halve the size limit) and is made again.

#include "platform/d3d9/D3D9.h"
#include "support/WorldPlayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Four boxes in a row, each with a side x side PixelTexture of one colour and no material (drawn unlit).
std::string fourTexturedBoxes(int32_t side)
{
    const char* colours[4] = {"0xFF0000", "0x00FF00", "0x0000FF", "0xFFFF00"};
    std::string world = "Viewpoint { position 0 0 4 }\n";
    for (int32_t i = 0; i < 4; ++i) {
        char head[160];
        std::snprintf(head, sizeof(head),
                      "Transform { translation %d 0 0 children Shape {\n"
                      "  appearance Appearance { texture PixelTexture { image %d %d 3",
                      2 * i - 3, side, side);
        world += head;
        for (int32_t p = 0; p < side * side; ++p) {
            world += ' ';
            world += colours[i];
        }
        world += " } }\n  geometry Box { size 1.8 1.8 1.8 } } }\n";
    }
    return world;
}

class Dx9TextureMemory : public testsupport::WorldPlayer {};

TEST_F(Dx9TextureMemory, TexturesBeyondTheMemoryFigureDrawSmaller)
{
    // Room for the back buffer, its depth and one of the four textures at its own size.
    D3D9RealSettings small;
    small.textureMemoryBytes = 70u << 10;
    const D3D9RealSettings previous = setD3D9RealSettings(small);
    const ::testing::AssertionResult made = createDevice(160, 40, GPlayer::kDeviceDirect3D9);
    setD3D9RealSettings(previous);
    ASSERT_TRUE(made);
    ASSERT_TRUE(load(fourTexturedBoxes(64)));
    // A texture evicted to make room is made again when its shape is next drawn.
    ASSERT_TRUE(frames(4));
    const uint32_t expected[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u};
    const int32_t columns[4] = {33, 64, 96, 127};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pixel(columns[i], 20) & 0xFFFFFFu, expected[i]) << "box " << i;
    int32_t width = 0;
    int32_t height = 0;
    int32_t count = 0;
    player->getRenderState()->largestTextureSize(width, height, count);
    EXPECT_EQ(count, 4);
    EXPECT_LT(width, 64);
}

}  // namespace
