// Textures made from surfaces, Direct3D 9 ones and DirectDraw-style ones as movie frames come, and the
// pixel formats the interface describes.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9DeviceSurface.h"
#include "device/dx9/GDX9Texture.h"
#include "platform/com/ComRef.h"
#include "platform/ddraw/DirectDraw.h"
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Takes over the reference a creation call gave.
template <class T>
ComRef<T> adopt(T* object)
{
    ComRef<T> held;
    held.assign(object);
    if (object != nullptr)
        object->Release();
    return held;
}

// Each column one colour, so the rows' order does not matter.
constexpr uint32_t kColumns[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

// Level 0 of the handle's texture, its columns across its first row.
std::vector<uint32_t> firstRow(GDX9RenderState& state, GTextureHandle& handle, int32_t& width, int32_t& height)
{
    std::vector<uint32_t> argb;
    int32_t format = 0;
    if (!state.readTextureLevel0(handle, argb, width, height, format))
        return {};
    return std::vector<uint32_t>(argb.begin(), argb.begin() + width);
}

TEST(Dx9SurfaceTextures, ARectangleOfADirect3DSurfaceBecomesTheTexture)
{
    Dx9StateOnDevice s;
    ASSERT_TRUE(s.initialized);
    IDirect3DSurface9* made = nullptr;
    ASSERT_EQ(s.state->d3dDevice()->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &made,
                                                                nullptr),
              D3D_OK);
    ComRef<IDirect3DSurface9> surface = adopt(made);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface.get()->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int32_t row = 0; row < 4; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, kColumns, sizeof(kColumns));
    surface.get()->UnlockRect();

    GTextureHandle handle;
    GDeviceSurface source{surface.get()};
    ASSERT_TRUE(s.state->textureFromSurface(handle, &source, 1, 0, 2, 4, 0));
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(firstRow(*s.state, handle, width, height), (std::vector<uint32_t>{kColumns[1], kColumns[2]}));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 4);
    EXPECT_FALSE(handle.texture()->isFlipped());

    // A rectangle past the surface takes all of it; no surface lets the device texture go.
    ASSERT_TRUE(s.state->textureFromSurface(handle, &source, 3, 0, 4, 4, 0));
    EXPECT_EQ(firstRow(*s.state, handle, width, height),
              (std::vector<uint32_t>(std::begin(kColumns), std::end(kColumns))));
    EXPECT_FALSE(s.state->textureFromSurface(handle, nullptr, 0, 0, 0, 0, 0));
    EXPECT_FALSE(handle.isValid());
}

TEST(Dx9SurfaceTextures, ADirectDrawSurfaceIsReadThroughItsPixelFormat)
{
    Dx9StateOnDevice s;
    ASSERT_TRUE(s.initialized);
    IDirectDraw* rawDraw = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &rawDraw, nullptr), D3D_OK);
    ComRef<IDirectDraw> draw = adopt(rawDraw);
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = 4;
    desc.dwHeight = 2;
    desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0};
    IDirectDrawSurface* rawSurface = nullptr;
    ASSERT_EQ(draw.get()->CreateSurface(&desc, &rawSurface, nullptr), D3D_OK);
    ComRef<IDirectDrawSurface> surface = adopt(rawSurface);
    DDSURFACEDESC locked = {};
    locked.dwSize = sizeof(locked);
    ASSERT_EQ(surface.get()->Lock(nullptr, &locked, 0, nullptr), D3D_OK);
    for (int32_t row = 0; row < 2; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.lpSurface) + row * locked.lPitch, kColumns, sizeof(kColumns));
    surface.get()->Unlock(locked.lpSurface);

    GTextureHandle handle;
    GDeviceSurface source{surface.get()};
    ASSERT_TRUE(s.state->textureFromSurface(handle, &source, 0, 0, 4, 2, 0));
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint32_t> row = firstRow(*s.state, handle, width, height);
    ASSERT_EQ(row.size(), 4u);
    // No alpha in the surface: the texture's is opaque.
    for (size_t i = 0; i < row.size(); ++i)
        EXPECT_EQ(row[i] | 0xFF000000u, kColumns[i]) << i;
}

TEST(Dx9SurfaceTextures, PixelFormatsAreDescribedByTheirMasks)
{
    GDX9RenderState state;
    const struct {
        D3DFORMAT format;
        int32_t bits;
        uint32_t red, green, blue, alpha;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u},
        {D3DFMT_R5G6B5, 16, 0xF800u, 0x7E0u, 0x1Fu, 0},
        {D3DFMT_A1R5G5B5, 16, 0x7C00u, 0x3E0u, 0x1Fu, 0x8000u},
    };
    for (const auto& c : cases) {
        GPixelFormatDescription description;
        EXPECT_EQ(state.pixelFormatInfo(static_cast<int32_t>(c.format), description), -1);
        EXPECT_EQ(description.bitCount, c.bits) << c.format;
        EXPECT_EQ(description.redMask, c.red) << c.format;
        EXPECT_EQ(description.greenMask, c.green) << c.format;
        EXPECT_EQ(description.blueMask, c.blue) << c.format;
        EXPECT_EQ(description.alphaMask, c.alpha) << c.format;
    }
    // A format without masks leaves the description as it was.
    GPixelFormatDescription kept;
    kept.bitCount = 24;
    EXPECT_EQ(state.pixelFormatInfo(D3DFMT_DXT1, kept), -1);
    EXPECT_EQ(kept.bitCount, 24);
}

}  // namespace
