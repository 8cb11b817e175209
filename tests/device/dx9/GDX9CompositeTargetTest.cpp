// A CompositeTexture3D asked for no depth on Direct3D 9: its target has no depth surface, and drawing its scene
// still clears the target's colour to the scene's background.

#include "device/dx9/GDX9Texture.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "support/WorldPlayer.h"
#include "traversal/GTexture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Dx9CompositeTarget : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createDevice(32, 32, GPlayer::kDeviceDirect3D9));
    }
};

// The quad fills the view with the target: its scene's red background around a tiny green box.
std::string targetWorld(const char* depthWord, const char* mipmapWord = "mipmap=false")
{
    return std::string("NavigationInfo { headlight FALSE }\nViewpoint { position 0 0 1 }\n"
                       "Shape { appearance Appearance { texture DEF T CompositeTexture3D {\n"
                       "  pixelWidth 32 pixelHeight 32 parameter [ \"") +
           mipmapWord + "\" \"" + depthWord +
           "\" ]\n"
           "  background Background { skyColor 1 0 0 }\n  children [\n"
           "    Shape { appearance Appearance { material Material { emissiveColor 0 1 0 } } "
           "geometry Box { size 0.01 0.01 0.01 } } ] } }\n"
           "  geometry IndexedFaceSet { coord Coordinate { point [ -2 -2 0, 2 -2 0, 2 2 0, -2 2 0 ] }\n"
           "    texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } coordIndex [ 0 1 2 3 -1 ] } }\n";
}

TEST_F(Dx9CompositeTarget, ATargetWithoutDepthClearsItsColour)
{
    for (const char* word : {"depth=NONE", "depth=D24X8"}) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(load(targetWorld(word)));
        ASSERT_TRUE(frames(2));
        auto* target = named<GvCompositeTexture3D>(L"T");
        ASSERT_NE(target, nullptr);
        const GTexture* texture = target->handle.texture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->hasDepthSurface(), std::string(word) != "depth=NONE");
        const uint32_t corner = pixel(2, 2);
        EXPECT_EQ(corner & 0xFFFFFFu, 0xFF0000u) << std::hex << corner;
    }
}

// A target asked for mipmaps has its whole chain, each level filtered down from the drawn one: the 1 x 1
// level is the background's red with a trace of the tiny box.
TEST_F(Dx9CompositeTarget, AMipmappedTargetFillsItsWholeChain)
{
    ASSERT_TRUE(load(targetWorld("depth=D24X8", "mipmap=true")));
    ASSERT_TRUE(frames(2));
    auto* target = named<GvCompositeTexture3D>(L"T");
    ASSERT_NE(target, nullptr);
    const auto* texture = dynamic_cast<const GDX9Texture*>(target->handle.texture());
    ASSERT_NE(texture, nullptr);
    auto* device = texture->deviceTexture();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetType(), D3DRTYPE_TEXTURE);
    ASSERT_EQ(device->GetLevelCount(), 6u);
    IDirect3DSurface9* smallest = nullptr;
    ASSERT_EQ(static_cast<IDirect3DTexture9*>(device)->GetSurfaceLevel(5, &smallest), D3D_OK);
    IDirect3DDevice9* d3d = nullptr;
    ASSERT_EQ(device->GetDevice(&d3d), D3D_OK);
    D3DSURFACE_DESC desc{};
    smallest->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(d3d->CreateOffscreenPlainSurface(1, 1, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(d3d->GetRenderTargetData(smallest, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint32_t texel = *static_cast<const uint32_t*>(locked.pBits);
    copy->UnlockRect();
    EXPECT_GT((texel >> 16) & 0xFF, 0xE0u) << std::hex << texel;
    EXPECT_LT(texel & 0xFF, 0x10u) << std::hex << texel;
    copy->Release();
    d3d->Release();
    smallest->Release();
}

}  // namespace
