// Cube maps of the Direct3D 9 render state take their faces' device format where the device takes it.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9CubeTexture.h"
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

namespace {

TEST(Dx9CubeTexture, TheFacesFormatIsKeptWhereTheDeviceTakesItForCubes)
{
    const struct {
        const char* name;
        D3DFORMAT faces;
        D3DFORMAT cube;
    } cases[] = {
        {"RGB faces", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
        {"16-bit faces", D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {"compressed faces", D3DFMT_DXT1, D3DFMT_DXT1},
        {"a format refused for cubes", D3DFMT_A16B16G16R16, D3DFMT_A8R8G8B8},
        {"no format", D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8},
    };
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GTextureHandle handle;
        ASSERT_TRUE(test.state->createCubeTexture(handle, static_cast<int32_t>(c.faces), 16, 0));
        auto* cube = dynamic_cast<GDX9CubeTexture*>(handle.texture());
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(cube->pixelFormat, static_cast<int32_t>(c.cube));
        auto* d3d = static_cast<IDirect3DCubeTexture9*>(cube->deviceTexture());
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(d3d->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.cube);
        EXPECT_EQ(desc.Width, 16u);
    }
}

}  // namespace
