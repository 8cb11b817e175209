#include "media/image/GSurfaceImageCopy.h"

#include "media/image/GImageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A surface over the test's own rows: any description (depths the layer does not make, sizes it would
// refuse), counting its locks and unlocks.
class TestSurface final : public IDirectDrawSurface {
public:
    TestSurface(uint32_t width, uint32_t height, DDPIXELFORMAT format, int32_t pitch) : rows(size_t(pitch) * height)
    {
        desc = emptySurfaceDesc();
        desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc.dwWidth = width;
        desc.dwHeight = height;
        desc.lPitch = pitch;
        desc.ddpfPixelFormat = format;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    }
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT Lock(RECT*, DDSURFACEDESC* out, uint32_t, void*) override
    {
        ++locks;
        *out = desc;
        out->lpSurface = rows.empty() ? nullptr : rows.data();
        return S_OK;
    }
    HRESULT Unlock(void*) override { return ++unlocks, S_OK; }
    HRESULT GetSurfaceDesc(DDSURFACEDESC* out) override { return *out = desc, S_OK; }
    HRESULT GetPalette(IDirectDrawPalette**) override { return DDERR_NOPALETTEATTACHED; }
    HRESULT SetPalette(IDirectDrawPalette*) override { return E_NOTIMPL; }

    DDSURFACEDESC desc;
    std::vector<uint8_t> rows;
    int locks = 0;
    int unlocks = 0;
};

DDPIXELFORMAT rgb(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 0)
{
    return DDPIXELFORMAT{0, DDPF_RGB | (alpha != 0 ? DDPF_ALPHAPIXELS : 0), 0, bits, red, green, blue, alpha};
}

// A surface of 3 x 2 pixels whose bytes count up from 1 (rows padded to a pitch of bytes x 3 + 4).
TestSurface countingSurface(const DDPIXELFORMAT& format)
{
    const int32_t bytes = static_cast<int32_t>(format.dwRGBBitCount / 8);
    TestSurface surface(3, 2, format, bytes * 3 + 4);
    for (size_t i = 0; i < surface.rows.size(); ++i)
        surface.rows[i] = static_cast<uint8_t>(i + 1);
    return surface;
}

// A 4 x 4 image that must survive a refused copy.
void fillKeeper(GImageBuffer& image)
{
    ASSERT_EQ(image.allocate(kPixelRGB, 4, 4), 0);
    std::memset(image.pixels, 0x5A, static_cast<size_t>(image.byteSize));
}

}  // namespace

TEST(SurfaceImageCopy, ByteLayoutsCopyRowsBottomUpUnderTheirFormat)
{
    struct Case {
        DDPIXELFORMAT surface;
        const DDPIXELFORMAT* stream;  // null: the surface's own
        int32_t format;
    };
    const DDPIXELFORMAT byteMasks = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    const DDPIXELFORMAT withAlpha = rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    const Case cases[] = {
        {rgb(24, 0xFF, 0xFF00, 0xFF0000), nullptr, kPixelRGB},
        {rgb(24, 0xFF0000, 0xFF00, 0xFF), nullptr, kPixelBGR},
        {rgb(32, 0xFF0000, 0xFF00, 0xFF), &byteMasks, kPixelBGRX},
        {rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), &withAlpha, kPixelBGRA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TestSurface surface = countingSurface(c.surface);
        DDSURFACEDESC stream = emptySurfaceDesc();
        if (c.stream != nullptr)
            stream.ddpfPixelFormat = *c.stream;
        GImageBuffer image;
        ASSERT_TRUE(copySurfaceToImage(image, &surface, nullptr, c.stream != nullptr ? &stream : nullptr));
        EXPECT_EQ(surface.unlocks, 1);
        ASSERT_EQ(image.format, c.format);
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        const int32_t bytes = static_cast<int32_t>(c.surface.dwRGBBitCount / 8);
        ASSERT_EQ(image.pitch, 3 * bytes);
        for (int32_t y = 0; y < 2; ++y) {
            const uint8_t* source = surface.rows.data() + static_cast<size_t>(surface.desc.lPitch) * (1 - y);
            const uint8_t* target = image.pixels + static_cast<size_t>(image.pitch) * y;
            for (int32_t i = 0; i < 3 * bytes; ++i) {
                const bool filled = c.format == kPixelBGRX && i % 4 == 3;
                EXPECT_EQ(target[i], filled ? 0xFF : source[i]) << "row " << y << " byte " << i;
            }
        }
    }
}

TEST(SurfaceImageCopy, MaskedPixelsScaleEachChannelByItsLargestValue)
{
    struct Case {
        DDPIXELFORMAT format;
        uint32_t pixel;
        uint8_t red, green, blue;
    };
    const Case cases[] = {
        {rgb(16, 0xF800, 0x07E0, 0x001F), 0xF800, 248, 0, 0},
        {rgb(16, 0xF800, 0x07E0, 0x001F), 0x07E0, 0, 252, 0},
        {rgb(16, 0xF800, 0x07E0, 0x001F), 0x001F, 0, 0, 248},
        {rgb(16, 0x7C00, 0x03E0, 0x001F), 0x7FFF, 248, 248, 248},
        // A zero mask reads 0 rather than dividing by zero.
        {rgb(16, 0xF800, 0, 0x001F), 0xFFFF, 248, 0, 248},
        {rgb(8, 0xE0, 0x1C, 0x03), 0xFF, 252, 252, 255},
        {rgb(32, 0xFF, 0xFF00, 0xFF0000), 0x00332211, 0x11, 0x22, 0x33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        const uint32_t bytes = c.format.dwRGBBitCount / 8;
        TestSurface surface(2, 1, c.format, static_cast<int32_t>(2 * bytes));
        std::memcpy(surface.rows.data() + bytes, &c.pixel, bytes);
        GImageBuffer image;
        ASSERT_TRUE(copySurfaceToImage(image, &surface, nullptr, nullptr));
        ASSERT_EQ(image.format, kPixelRGB);
        EXPECT_EQ(image.pixels[3], c.red);
        EXPECT_EQ(image.pixels[4], c.green);
        EXPECT_EQ(image.pixels[5], c.blue);
        EXPECT_EQ(image.pixels[0] | image.pixels[1] | image.pixels[2], 0);
    }
}

TEST(SurfaceImageCopy, PalettisedSurfaceKeepsItsIndicesAndOpaqueColours)
{
    IDirectDraw* draw = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &draw, nullptr), S_OK);
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i)
        entries[i] = PALETTEENTRY{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(draw->CreatePalette(0, entries, &palette, nullptr), S_OK);
    TestSurface surface(2, 2, DDPIXELFORMAT{0, DDPF_PALETTEINDEXED8, 0, 8, 0, 0, 0, 0}, 4);
    surface.rows = {1, 2, 0, 0, 3, 4, 0, 0};

    GImageBuffer image;
    EXPECT_TRUE(copySurfaceToImage(image, &surface, palette, nullptr));
    palette->Release();
    draw->Release();
    ASSERT_EQ(image.format, kPixelPalette8);
    ASSERT_EQ(image.paletteCount, 256);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = &image.palette[static_cast<size_t>(i) * 4];
        ASSERT_EQ(entry[0], i);
        ASSERT_EQ(entry[1], 255 - i);
        ASSERT_EQ(entry[3], 255);
    }
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + 4), (std::vector<uint8_t>{3, 4, 1, 2}));
}

TEST(SurfaceImageCopy, RefusedSurfacesLeaveTheImageAsItWas)
{
    struct Case {
        const char* name;
        TestSurface surface;
    };
    Case cases[] = {
        {"4-bit", TestSurface(4, 4, rgb(4, 0x8, 0x4, 0x2), 2)},
        {"neither RGB nor palette", TestSurface(4, 4, DDPIXELFORMAT{0, DDPF_FOURCC, 0, 16, 0, 0, 0, 0}, 8)},
        {"pitch shorter than a row", TestSurface(4, 4, rgb(32, 0xFF0000, 0xFF00, 0xFF), 8)},
    };
    // 60000 x 60000 pixels pass the image's allocation cap: nothing is read from the (absent) rows.
    Case huge{"past the allocation cap", TestSurface(60000, 60000, rgb(32, 0xFF0000, 0xFF00, 0xFF), 0)};
    huge.surface.desc.lPitch = 240000;
    for (Case* c : {&cases[0], &cases[1], &cases[2], &huge}) {
        SCOPED_TRACE(c->name);
        GImageBuffer image;
        ASSERT_NO_FATAL_FAILURE(fillKeeper(image));
        uint8_t* before = image.pixels;
        if (c == &huge)
            c->surface.rows.assign(1, 0);
        EXPECT_FALSE(copySurfaceToImage(image, &c->surface, nullptr, nullptr));
        EXPECT_EQ(c->surface.locks, 1);
        EXPECT_EQ(c->surface.unlocks, 1);
        EXPECT_EQ(image.pixels, before);
        EXPECT_EQ(image.format, kPixelRGB);
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.pixels[0], 0x5A);
    }
}
