#include "media/image/GImageBuffer.h"

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Recording.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A recording device: the cursor needs no drawing.
struct CursorDevice {
    CursorDevice() : scope(D3D9Description{})
    {
        direct3d = Direct3DCreate9(32);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = parameters.BackBufferHeight = 16;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.Windowed = 1;
        if (direct3d)
            direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                   &device);
    }
    ~CursorDevice()
    {
        if (device)
            device->Release();
        if (direct3d)
            direct3d->Release();
    }
    D3D9RecordingScope scope;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

uint32_t at(const D3D9CursorImage& image, uint32_t x, uint32_t y)
{
    return image.pixels[y * image.width + x];
}

}  // namespace

TEST(GImageBufferCursor, TransparentColourCursorKeepsOnlyTheStamp)
{
    CursorDevice test;
    ASSERT_NE(test.device, nullptr);
    GImageBuffer icon;
    ASSERT_EQ(icon.allocate(kPixelBGRA, 32, 32), 0);  // zeroed: a colour cursor whose mask hides every pixel
    ASSERT_EQ(icon.iconToDeviceCursor(test.device, 3, 4), S_OK);
    const D3D9CursorImage image = d3d9CursorImage(test.device);
    ASSERT_EQ(image.width, 32u);
    EXPECT_EQ(image.hotSpotX, 3u);
    EXPECT_EQ(image.hotSpotY, 4u);
    struct Case {
        uint32_t x, y, value;
    };
    // Row patterns 0xCCC0, 0xA2A0: bit 15 - x marks pixel x.
    for (const Case& c : {Case{0, 0, 0xFF808080}, Case{1, 0, 0xFF808080}, Case{2, 0, 0}, Case{4, 0, 0xFF808080},
                          Case{0, 1, 0xFF808080}, Case{1, 1, 0}, Case{12, 0, 0}, Case{0, 5, 0}, Case{31, 31, 0}})
        EXPECT_EQ(at(image, c.x, c.y), c.value) << c.x << "," << c.y;
}

TEST(GImageBufferCursor, OpaquePixelsKeepTheirColourTopRowFirst)
{
    CursorDevice test;
    ASSERT_NE(test.device, nullptr);
    GImageBuffer icon;
    ASSERT_EQ(icon.allocate(kPixelBGRA, 32, 32), 0);
    // The last row in memory is the top of the picture.
    const uint8_t blue[4] = {0xFF, 0, 0, 0xFF};
    std::memcpy(icon.pixels + size_t(31) * icon.pitch + 20 * 4, blue, 4);
    ASSERT_EQ(icon.iconToDeviceCursor(test.device, 0, 0), S_OK);
    const D3D9CursorImage image = d3d9CursorImage(test.device);
    EXPECT_EQ(at(image, 20, 0), 0xFF0000FFu);
    EXPECT_EQ(at(image, 20, 31), 0u);
}

TEST(GImageBufferCursor, StampIsClippedToASmallCursor)
{
    CursorDevice test;
    ASSERT_NE(test.device, nullptr);
    GImageBuffer icon;
    ASSERT_EQ(icon.allocate(kPixelBGRA, 4, 3), 0);
    ASSERT_EQ(icon.iconToDeviceCursor(test.device, 0, 0), S_OK);
    const D3D9CursorImage image = d3d9CursorImage(test.device);
    ASSERT_EQ(image.width, 4u);
    ASSERT_EQ(image.height, 3u);
    EXPECT_EQ(at(image, 0, 2), 0xFF808080u);
    EXPECT_EQ(at(image, 3, 2), 0u);
    GImageBuffer grey;
    ASSERT_EQ(grey.allocate(kPixelGray, 4, 4), 0);
    EXPECT_EQ(grey.iconToDeviceCursor(test.device, 0, 0), E_FAIL);
}
