// Device-context textures and glyph alpha textures of the Direct3D 9 render state: the placeholder's pixels on
// the real device, formats, sizes and the shared surface, and the alpha texels per device format.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9OffscreenDCTexture.h"
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The render state on the real device, with a back buffer of width x height.
struct RealState {
    RealState(int32_t width, int32_t height)
    {
        if (!device.create(nullptr) || FAILED(device.resizeSwapChain(uint32_t(width), uint32_t(height))))
            return;
        std::unique_ptr<GRenderState> made = device.createRenderState();
        state.reset(static_cast<GDX9RenderState*>(made.release()));
        ready = state->initCapabilities();
        state->backBufferWidth = width;
        state->backBufferHeight = height;
    }

    GDX9Device device;
    std::unique_ptr<GDX9RenderState> state;
    bool ready = false;
};

GDX9OffscreenDCTexture* dcTexture(GTextureHandle& handle)
{
    return dynamic_cast<GDX9OffscreenDCTexture*>(handle.texture());
}

// Level 0's texels as stored, rows top first, of a texture with 2- or 4-byte texels.
std::vector<uint32_t> rawTexels(GTextureHandle& handle, uint32_t bytesPerTexel)
{
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    std::vector<uint32_t> texels;
    if (texture == nullptr || texture->deviceTexture() == nullptr)
        return texels;
    auto* plain = static_cast<IDirect3DTexture9*>(texture->deviceTexture());
    D3DSURFACE_DESC desc{};
    plain->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked{};
    if (FAILED(plain->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return texels;
    for (uint32_t y = 0; y < desc.Height; ++y) {
        for (uint32_t x = 0; x < desc.Width; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, static_cast<const uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * bytesPerTexel,
                        bytesPerTexel);
            texels.push_back(texel);
        }
    }
    plain->UnlockRect(0);
    return texels;
}

}  // namespace

// Right after creation the texture shows "Updating ..." centred in a light-grey box with a black edge.
TEST(GDX9OffscreenDCTexture, ShowsUpdatingCentredOnLightGrey)
{
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "texture half the image, stretched" : "texture the image's size");
        RealState real(200, 80);
        ASSERT_TRUE(real.ready);
        GTextureHandle handle;
        ASSERT_EQ(real.state->createDCTexture(handle, 0, 160, 60, scaled ? 160 : -1, scaled ? 30 : -1, false, 0x100),
                  1);
        GDX9OffscreenDCTexture* texture = dcTexture(handle);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->scaled, scaled);
        EXPECT_TRUE(handle.isValid());
        EXPECT_TRUE(texture->isFlipped()) << "GDI rows are stored top first";
        std::vector<uint32_t> argb;
        int32_t width = 0, height = 0, format = 0;
        ASSERT_TRUE(real.state->readTextureLevel0(handle, argb, width, height, format));
        ASSERT_EQ(width, 160);
        ASSERT_EQ(height, scaled ? 30 : 60);
        const auto at = [&](int32_t x, int32_t y) { return argb[size_t(y * width + x)] & 0xFFFFFF; };
        if (!scaled) {
            EXPECT_EQ(at(0, 0), 0u);
            EXPECT_EQ(at(159, 59), 0u);
        }
        EXPECT_EQ(at(8, height / 2), 0xC0C0C0u);
        EXPECT_EQ(at(width - 8, height / 2), 0xC0C0C0u);
        // The text: darker pixels inside the box, their span centred across and down.
        int32_t left = width, right = -1, top = height, bottom = -1;
        for (int32_t y = 2; y < height - 2; ++y) {
            for (int32_t x = 2; x < width - 2; ++x) {
                if ((at(x, y) & 0xFF) < 0x80) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_LT(left, right) << "no text drawn";
        EXPECT_NEAR((left + right) / 2.0, width / 2.0, 3.0);
        EXPECT_NEAR((top + bottom) / 2.0, height / 2.0, scaled ? 3.0 : 4.0);
        EXPECT_GT(right - left, 40);
        handle.release();
    }
}

TEST(GDX9OffscreenDCTexture, SizesFormatsAndTheSharedSurface)
{
    struct Case {
        const char* name;
        int32_t format;
        int32_t width;
        int32_t textureWidth;
        bool wantAlpha;
        uint32_t flags;
        bool made;
        D3DFORMAT expectedFormat;
        int32_t expectedWidth;
        bool mipmapped;
    };
    const Case cases[] = {
        // The device's own choice may be a format GDI cannot draw into: the surface is X8R8G8B8.
        {"window size, device's format", 0, -1, -1, false, 0x100, true, D3DFMT_R8G8B8, 96, false},
        {"X8R8G8B8 wanting alpha", 22, 32, -1, true, 0x100, true, D3DFMT_A8R8G8B8, 32, false},
        {"mip-mapped without flag 0x100", 22, 32, -1, false, 0, true, D3DFMT_X8R8G8B8, 32, true},
        {"managed pool", 22, 32, -1, false, 0x40100, true, D3DFMT_X8R8G8B8, 32, false},
        {"image past the largest texture", 22, 100000, -1, false, 0x100, false, D3DFMT_UNKNOWN, 0, false},
        {"texture past the largest texture", 22, 32, 100000, false, 0x100, false, D3DFMT_UNKNOWN, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealState real(96, 64);
        ASSERT_TRUE(real.ready);
        GTextureHandle handle;
        EXPECT_EQ(real.state->createDCTexture(handle, c.format, c.width, c.width, c.textureWidth, -1, c.wantAlpha,
                                              c.flags),
                  c.made ? 1 : 0);
        GDX9OffscreenDCTexture* texture = dcTexture(handle);
        ASSERT_NE(texture, nullptr);
        if (!c.made) {
            EXPECT_FALSE(handle.isValid());
            EXPECT_EQ(texture->gdiSurface, nullptr);
            continue;
        }
        EXPECT_EQ(texture->pixelFormat, int32_t(c.expectedFormat));
        EXPECT_EQ(texture->allocatedWidth, c.expectedWidth);
        EXPECT_EQ((texture->flags & 0x04) != 0, c.expectedFormat == D3DFMT_A8R8G8B8);
        EXPECT_EQ((texture->flags & GTexture::kMipLevels) != 0, c.mipmapped);
        EXPECT_EQ(texture->pool(), (c.flags & 0x40000) != 0 ? real.state->managedPool() : D3DPOOL_DEFAULT);
        D3DSURFACE_DESC surface{};
        ASSERT_NE(texture->gdiSurface, nullptr);
        texture->gdiSurface->GetDesc(&surface);
        EXPECT_EQ(int32_t(surface.Width), c.width > 0 ? c.width : 96);
        EXPECT_EQ(surface.Format, c.expectedFormat == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : c.expectedFormat);
        handle.release();
    }

    // "shared": textures of one size draw through the one scratch surface.
    RealState real(96, 64);
    ASSERT_TRUE(real.ready);
    GTextureHandle first, second, other;
    ASSERT_EQ(real.state->createDCTexture(first, 22, 40, 20, -1, -1, false, 0x100100), 1);
    ASSERT_EQ(real.state->createDCTexture(second, 22, 40, 20, -1, -1, false, 0x100100), 1);
    ASSERT_EQ(real.state->createDCTexture(other, 22, 40, 20, -1, -1, false, 0x100), 1);
    EXPECT_EQ(dcTexture(first)->gdiSurface, dcTexture(second)->gdiSurface);
    EXPECT_NE(dcTexture(first)->gdiSurface, dcTexture(other)->gdiSurface);
    // Releasing the device texture lets the surface go with it; so does the device's loss.
    dcTexture(first)->releaseDeviceTexture();
    EXPECT_EQ(dcTexture(first)->gdiSurface, nullptr);
    EXPECT_FALSE(first.isValid());
    real.state->onDeviceLost(0);
    for (GTextureHandle* lost : {&second, &other}) {
        EXPECT_FALSE(lost->isValid());
        EXPECT_EQ(dcTexture(*lost)->gdiSurface, nullptr);
    }
}

// Glyph coverage becomes white texels carrying the alpha, in the format the device offers first.
TEST(GDX9AlphaTexture, GlyphAlphaPerDeviceFormat)
{
    const uint32_t glyph[4] = {0x0F000000, 0x10000000, 0x80FFFFFF, 0xFF000000};
    struct Case {
        const char* name;
        std::vector<D3DFORMAT> withheld;
        bool fullColor;
        D3DFORMAT format;
        uint32_t bytes;
        std::vector<uint32_t> texels;
    };
    const std::vector<Case> cases = {
        {"A4R4G4B4: below 0x10 transparent, 0x10 white with alpha 1", {D3DFMT_A8L8}, false, D3DFMT_A4R4G4B4, 2,
         {0x0000, 0x1FFF, 0x8FFF, 0xFFFF}},
        {"A1R5G5B5: below 0x10 transparent, 0x10 opaque white", {D3DFMT_A8L8, D3DFMT_A4R4G4B4}, false,
         D3DFMT_A1R5G5B5, 2, {0x0000, 0xFFFF, 0xFFFF, 0xFFFF}},
        {"A8L8 keeps every alpha", {}, false, D3DFMT_A8L8, 2, {0x0FFF, 0x10FF, 0x80FF, 0xFFFF}},
        {"full colour keeps A8R8G8B8", {}, true, D3DFMT_A8R8G8B8, 4,
         {0x0FFFFFFF, 0x10FFFFFF, 0x80FFFFFF, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9Description description;
        std::erase_if(description.formats, [&](const D3D9FormatEntry& entry) {
            return std::find(c.withheld.begin(), c.withheld.end(), entry.format) != c.withheld.end();
        });
        Dx9StateOnDevice s(description, 64, 64);
        ASSERT_TRUE(s.initialized);
        GTextureHandle handle;
        ASSERT_EQ(s.state->createTextureFromDib(handle, 2, -2, glyph, c.fullColor), 1);
        auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->pixelFormat, int32_t(c.format));
        EXPECT_NE(texture->flags & 0x04, 0u) << "the texture has alpha";
        EXPECT_FALSE(texture->isFlipped());
        EXPECT_EQ(rawTexels(handle, c.bytes), c.texels);
        handle.release();
    }
}

// With edges kept, a coverage pixel stays as drawn only inside the glyph (its left and lower neighbours
// opaque); elsewhere its alpha fills every channel. Bad input makes nothing.
TEST(GDX9AlphaTexture, EdgeVariantAndRefusals)
{
    Dx9StateOnDevice s(D3D9Description{}, 64, 64);
    ASSERT_TRUE(s.initialized);
    // Row 0: transparent, then an edge pixel whose left is transparent, then an inner one.
    // Row 1 (the last): all opaque, their missing lower neighbours count opaque.
    const uint32_t pixels[6] = {0x00123456, 0x80FFFFFF, 0x40FFFFFF, 0xFF102030, 0x20FFFFFF, 0x30FFFFFF};
    GTextureHandle handle;
    ASSERT_TRUE(s.state->createAlphaTexture(handle, 3, 2, pixels, 0x1));
    EXPECT_EQ(rawTexels(handle, 4),
              (std::vector<uint32_t>{0x00123456, 0x80808080, 0x40FFFFFF, 0xFF102030, 0x20FFFFFF, 0x30FFFFFF}));
    GTextureHandle refused;
    EXPECT_EQ(s.state->createTextureFromDib(refused, 0, 4, pixels, false), 0);
    EXPECT_EQ(s.state->createTextureFromDib(refused, 2, 2, nullptr, false), 0);
    EXPECT_EQ(s.state->createTextureFromDib(refused, 100000, 1, pixels, false), 0);
    EXPECT_TRUE(refused.isEmpty());
}
