// OffscreenDCTexture and FontTexture nodes over the Direct3D 9 render state (recording device): the device
// texture each asks for, and what the node takes from it.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9OffscreenDCTexture.h"
#include "nodes/texturing/GvFontTexture.h"
#include "nodes/texturing/GvOffscreenDCTexture.h"
#include "traversal/GGvglRenderTraversal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Dx9DeviceContextNodes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.initialized); }

    Dx9StateOnDevice s{D3D9Description{}, 64, 48};
    GGvglRenderTraversal traversal{s.state.get()};
};

}  // namespace

TEST_F(Dx9DeviceContextNodes, OffscreenTexturesMakeADrawingSurfaceTextureOnTheDevice)
{
    struct Case {
        const char* name;
        int32_t pixelWidth;
        int32_t textureWidth;
        bool transparent;
        std::vector<const wchar_t*> words;
        int32_t result;
        D3DFORMAT format;
        int32_t surfaceWidth;
    };
    const std::vector<Case> cases = {
        {"sizes from the back buffer", -1, -1, false, {}, 0, D3DFMT_X8R8G8B8, 64},
        {"transparent", 32, -1, true, {}, 0, D3DFMT_A8R8G8B8, 32},
        {"format word", 32, 16, false, {L"format=A8R8G8B8", L"nomipmap"}, 0, D3DFMT_A8R8G8B8, 32},
        {"image past the largest texture", 100000, -1, false, {}, -1, D3DFMT_UNKNOWN, 0},
        {"texture past the largest texture", 32, 100000, false, {}, -1, D3DFMT_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GvNodeHandle held(new GvOffscreenDCTexture);
        auto& node = static_cast<GvOffscreenDCTexture&>(*held);
        node.pixelWidth.setValue(c.pixelWidth);
        node.textureWidth.setValue(c.textureWidth);
        node.transparent.setValue(c.transparent);
        if (!c.words.empty())
            node.parameter.setValues(int32_t(c.words.size()), c.words.data());
        EXPECT_EQ(node.createSurfaceTexture(traversal), c.result);
        // No memory context of its own: GDI draws into the device texture's surface.
        EXPECT_EQ(node.memoryDC().dc, nullptr);
        EXPECT_FALSE(node.isLoaded.getValue());
        if (c.result < 0) {
            EXPECT_FALSE(node.isApplied());
            EXPECT_FALSE(node.handle.isValid());
            continue;
        }
        auto* texture = dynamic_cast<GDX9OffscreenDCTexture*>(node.handle.texture());
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(node.isApplied());
        EXPECT_EQ(texture->pixelFormat, int32_t(c.format));
        EXPECT_EQ((node.textureFlags & GvTexture::kAlphaBlends) != 0, c.format == D3DFMT_A8R8G8B8);
        EXPECT_TRUE(node.isFlipped.getValue());
        D3DSURFACE_DESC surface{};
        texture->gdiSurface->GetDesc(&surface);
        EXPECT_EQ(int32_t(surface.Width), c.surfaceWidth);
        EXPECT_EQ(texture->allocatedWidth, c.textureWidth > 0 ? c.textureWidth : c.surfaceWidth);
        // set_unload lets the device texture go; the next render makes it again.
        node.setUnload.setValue(true);
        node.fieldChanged(&node.setUnload);
        EXPECT_FALSE(node.isApplied());
        EXPECT_TRUE(node.handle.isEmpty());
    }
}

TEST_F(Dx9DeviceContextNodes, FontTexturesTakeTheDeviceAlphaFormatUnlessFullColourIsAsked)
{
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full colour" : "alpha format");
        GvNodeHandle held(new GvFontTexture);
        auto& node = static_cast<GvFontTexture&>(*held);
        LOGFONTW description;
        wcsncpy(description.lfFaceName, L"Arial", 31);
        description.lfHeight = 20;
        node.setRange(32, 126);
        node.setFont(CreateFontIndirectW(&description), 20);
        node.setFullColorFormat(full);
        ASSERT_TRUE(node.prepareAtlas(512));
        EXPECT_EQ(node.load(traversal), 1);
        GTexture* texture = node.handle.texture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->pixelFormat, int32_t(full ? D3DFMT_A8R8G8B8 : D3DFMT_A8L8));
        EXPECT_EQ(texture->allocatedWidth, node.atlasSide());
        EXPECT_NE(node.textureFlags & GvTexture::kAlphaBlends, 0u);
        EXPECT_TRUE(node.isApplied());
        EXPECT_FALSE(node.isFlipped.getValue()) << "the atlas rows stay as drawn, top first";
    }
}
