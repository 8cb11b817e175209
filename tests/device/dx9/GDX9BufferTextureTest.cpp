// A BufferTexture on Direct3D 9: the application writes into the device texture through the node's
// IBufferTexture interface, and a resize makes a new texture that the next frame takes.

#include "nodes/texturing/GvBufferTexture.h"
#include "platform/d3d9/D3D9.h"
#include "support/WorldPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

const char* const kBufferWorld =
    "Viewpoint { position 0 0 10 }\n"
    "Shape {\n"
    "  appearance Appearance { texture DEF BUF BufferTexture { pixelWidth 64 pixelHeight 64 } }\n"
    "  geometry IndexedFaceSet {\n"
    "    coord Coordinate { point [ -3 -3 0, 3 -3 0, 3 3 0, -3 3 0 ] }\n"
    "    texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] }\n"
    "    coordIndex [ 0 1 2 3 -1 ] } }\n";

constexpr int32_t kBufferWindow = 32;

class Dx9BufferTexture : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        GDeviceDescription description;
        description.kind = GPlayer::kDeviceDirect3D9;
        const RECT rectangle{0, 0, kBufferWindow, kBufferWindow};
        ASSERT_EQ(player->createDevice(description, &rectangle), 0);
        width_ = height_ = kBufferWindow;
        ASSERT_TRUE(load(kBufferWorld));
        node = named<GvBufferTexture>(L"BUF");
        ASSERT_NE(node, nullptr);
        void* object = nullptr;
        ASSERT_EQ(node->QueryInterface(IID_IBufferTexture, &object), S_OK);
        buffer = static_cast<IBufferTexture*>(object);
        buffer->Release();
    }

    // Which of the quad's corners (bottom-left, bottom-right, top-left, top-right) and its centre show
    // colour (0xRRGGBB, within a margin). The quad spans the window's middle 23 pixels.
    std::vector<bool> showing(uint32_t colour)
    {
        std::vector<bool> places;
        for (const auto& [x, y] : {std::pair{7, 24}, {24, 24}, {7, 7}, {24, 7}, {16, 16}}) {
            const uint32_t p = pixel(x, y);
            bool near = true;
            for (int32_t shift : {0, 8, 16})
                near = near && std::abs(int32_t((p >> shift) & 0xFF) - int32_t((colour >> shift) & 0xFF)) < 40;
            places.push_back(near);
        }
        return places;
    }

    GvBufferTexture* node = nullptr;
    IBufferTexture* buffer = nullptr;
};

TEST_F(Dx9BufferTexture, StartsBlueAndShowsWritesIntoTheDeviceTextureAtTheNextFrame)
{
    int32_t value = -1;
    EXPECT_EQ(buffer->hasTexture(&value), E_POINTER);
    // Before the first render there is no texture to resize: the fields take the size at the next apply.
    EXPECT_EQ(buffer->resize(64, 32, 1, 0, 0), S_FALSE);
    ASSERT_TRUE(frames());
    EXPECT_EQ(showing(0x0000FF), std::vector<bool>(5, true));
    EXPECT_EQ(buffer->hasTexture(&value), S_OK);
    EXPECT_EQ(value, 0);
    int32_t width = 0, height = 0, levels = 0, format = 0;
    ASSERT_EQ(buffer->getDesc(&width, &height, &levels, &format), S_OK);
    EXPECT_EQ(std::vector<int32_t>({width, height, levels, format}),
              std::vector<int32_t>({64, 32, 1, int32_t{D3DFMT_X8R8G8B8}}));
    IUnknown* device = nullptr;
    ASSERT_EQ(buffer->getDeviceTexture(&device), S_OK);
    ASSERT_NE(device, nullptr);
    device->Release();

    // A red 16 x 8 rectangle from the application's thread covers a quarter of each side in one corner; one
    // redraw for the write.
    const std::vector<uint32_t> red(16 * 8, 0xFFFF0000u);
    std::thread writer([&] { EXPECT_EQ(buffer->writeRect(16, 8, 0, D3DFMT_A8R8G8B8, 0, red.data(), 16 * 4), S_OK); });
    writer.join();
    EXPECT_EQ(node->tick(1.0), 1);
    EXPECT_EQ(node->tick(1.1), 0);
    ASSERT_TRUE(frames());
    const std::vector<bool> redPlaces = showing(0xFF0000);
    EXPECT_EQ(std::count(redPlaces.begin(), redPlaces.end(), true), 1);
    EXPECT_FALSE(redPlaces[4]);
    const std::vector<bool> bluePlaces = showing(0x0000FF);
    EXPECT_EQ(std::count(bluePlaces.begin(), bluePlaces.end(), true), 4);

    // A whole level from rows of a pitch other than the texture's.
    const int32_t pitch = 64 * 4 + 12;
    std::vector<uint8_t> green(size_t(pitch) * 32, 0);
    for (int32_t row = 0; row < 32; ++row)
        for (int32_t x = 0; x < 64; ++x)
            *reinterpret_cast<uint32_t*>(&green[size_t(row) * pitch + size_t(x) * 4]) = 0xFF00FF00u;
    ASSERT_EQ(buffer->writeLevel(0, 0, green.data(), pitch), S_OK);
    ASSERT_TRUE(frames());
    EXPECT_EQ(showing(0x00FF00), std::vector<bool>(5, true));

    // Writes the texture cannot take are refused and the texture stays.
    EXPECT_EQ(buffer->writeLevel(3, 0, green.data(), pitch), E_INVALIDARG);
    EXPECT_EQ(buffer->writeRect(65, 1, 0, D3DFMT_A8R8G8B8, 0, red.data(), 0), E_INVALIDARG);
    EXPECT_EQ(buffer->writeRect(1, 1, 0, D3DFMT_A8R8G8B8, 0, nullptr, 0), E_POINTER);
    EXPECT_EQ(buffer->hasTexture(&value), S_OK);
    EXPECT_EQ(node->creations(), 1);
}

TEST_F(Dx9BufferTexture, AResizeMakesATextureThatTheNextFrameTakes)
{
    ASSERT_TRUE(frames());
    EXPECT_EQ(out(L"BUF", L"isLoaded"), L"FALSE");
    const struct {
        int32_t width, height, levels, format;
        std::vector<int32_t> described;
    } cases[] = {
        // Arguments below 1 (levels below 0) keep the texture's own.
        {0, 0, -1, 0, {64, 64, 1, int32_t{D3DFMT_X8R8G8B8}}},
        {32, 16, 2, int32_t{D3DFMT_A8R8G8B8}, {32, 16, 2, int32_t{D3DFMT_A8R8G8B8}}},
    };
    for (const auto& c : cases) {
        std::thread resizer([&] { EXPECT_EQ(buffer->resize(c.width, c.height, c.levels, c.format, 0), S_OK); });
        resizer.join();
        ASSERT_TRUE(frames());
        EXPECT_EQ(out(L"BUF", L"isLoaded"), L"TRUE");
        int32_t width = 0, height = 0, levels = 0, format = 0;
        ASSERT_EQ(buffer->getDesc(&width, &height, &levels, &format), S_OK);
        EXPECT_EQ(std::vector<int32_t>({width, height, levels, format}), c.described);
        int32_t drawnWidth = 0, drawnHeight = 0;
        ASSERT_TRUE(node->handle.getTextureSize(drawnWidth, drawnHeight));
        EXPECT_EQ(drawnWidth, c.described[0]);
        EXPECT_EQ(drawnHeight, c.described[1]);
    }
    EXPECT_EQ(node->pixelWidth.getValue(), 32);
    EXPECT_EQ(out(L"BUF", L"format"), L"A8R8G8B8");
    // The adopted texture is written, not a field-made one: no creation since the first.
    EXPECT_EQ(node->creations(), 1);
}

}  // namespace

namespace {

// A size the device cannot make is refused and changes neither the texture nor the fields.
TEST_F(Dx9BufferTexture, ARefusedResizeKeepsTheTextureAndItsFields)
{
    ASSERT_TRUE(frames());
    EXPECT_NE(buffer->resize(1 << 20, 1 << 20, 1, 0, 0), S_OK);
    EXPECT_NE(buffer->resize(100000, 1, 1, 0, 0), S_OK);
    ASSERT_TRUE(frames());
    int32_t width = 0, height = 0, levels = 0, format = 0;
    ASSERT_EQ(buffer->getDesc(&width, &height, &levels, &format), S_OK);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(node->pixelWidth.getValue(), 64);
    EXPECT_EQ(out(L"BUF", L"isLoaded"), L"FALSE");
}

}  // namespace
