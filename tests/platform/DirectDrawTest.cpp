#include "platform/ddraw/DirectDraw.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DirectDraw, SurfacesAreSystemMemoryRowsOfTheirPixelFormat)
{
    IDirectDraw* draw = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &draw, nullptr), S_OK);
    struct Case {
        uint32_t width, height, bits;
        bool givenFormat;
        HRESULT expected;
        int32_t pitch;
    };
    const Case cases[] = {
        {64, 48, 32, false, S_OK, 256}, {63, 2, 24, true, S_OK, 192}, {5, 5, 8, true, S_OK, 8},
        {0, 4, 32, false, DDERR_INVALIDPARAMS, 0}, {kMaxDrawSurfaceSide + 1, 4, 32, false, DDERR_INVALIDPARAMS, 0},
        {4, 4, 12, true, DDERR_INVALIDPIXELFORMAT, 0},
    };
    for (const Case& c : cases) {
        DDSURFACEDESC desc = emptySurfaceDesc();
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (c.givenFormat ? DDSD_PIXELFORMAT : 0);
        desc.dwWidth = c.width;
        desc.dwHeight = c.height;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_OFFSCREENPLAIN;
        desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, c.bits, 0, 0, 0, 0};
        IDirectDrawSurface* surface = nullptr;
        ASSERT_EQ(draw->CreateSurface(&desc, &surface, nullptr), c.expected) << c.width;
        if (c.expected != S_OK) {
            EXPECT_EQ(surface, nullptr);
            continue;
        }
        EXPECT_EQ(desc.lPitch, c.pitch);
        EXPECT_EQ(desc.ddsCaps.dwCaps & (DDSCAPS_TEXTURE | DDSCAPS_OFFSCREENPLAIN),
                  DDSCAPS_TEXTURE | DDSCAPS_OFFSCREENPLAIN);
        DDSURFACEDESC locked = emptySurfaceDesc();
        ASSERT_EQ(surface->Lock(nullptr, &locked, 0, nullptr), S_OK);
        EXPECT_EQ(surface->Lock(nullptr, &locked, 0, nullptr), DDERR_SURFACEBUSY);
        ASSERT_NE(locked.lpSurface, nullptr);
        std::memset(locked.lpSurface, 0x5A, static_cast<size_t>(locked.lPitch) * locked.dwHeight);
        EXPECT_EQ(surface->Unlock(nullptr), S_OK);
        EXPECT_EQ(surface->Unlock(nullptr), DDERR_NOTLOCKED);
        surface->Release();
    }
    IDirectDrawPalette* palette = nullptr;
    PALETTEENTRY entries[256] = {};
    entries[7] = {1, 2, 3, 0};
    ASSERT_EQ(draw->CreatePalette(0, entries, &palette, nullptr), S_OK);
    PALETTEENTRY read{};
    EXPECT_EQ(palette->GetEntries(0, 7, 1, &read), S_OK);
    EXPECT_EQ(read.peBlue, 3);
    EXPECT_EQ(palette->GetEntries(0, 200, 100, entries), DDERR_INVALIDPARAMS);
    palette->Release();
    draw->Release();
}
