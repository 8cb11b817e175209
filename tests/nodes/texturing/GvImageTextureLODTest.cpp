// The level-of-detail image textures on an off-screen OpenGL render state: the thumbnail the
// ImageTextureLOD writes and shows, its loading texture, and the levels the MipmapLOD walks through.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/FileCache.h"
#include "io/GFileFunctions.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvImageTextureLOD.h"
#include "nodes/texturing/GvImageTextureMipmapLOD.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "support/TempFolder.h"

namespace {

class LodTexture : public GlTextureFixture {
protected:
    LodTexture() { addAllowedLocalRoot(folder.wide("").c_str()); }

    // A square PPM of side pixels, every byte 0x40.
    std::wstring picture(const std::string& name, int32_t side)
    {
        std::ofstream(folder.file(name), std::ios::binary)
            << "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" +
                   std::string(size_t(side) * side * 3, '\x40');
        return folder.wide(name);
    }

    GString expectedThumbnail(const std::wstring& local) const
    {
        GString temporary;
        getTempPath(temporary);
        return thumbnailPath(GString(local.c_str()), FileCache::cacheFolder(), temporary);
    }

    static std::string narrow(const GString& text)
    {
        const std::wstring wide(text.text());
        return std::string(wide.begin(), wide.end());
    }

    testsupport::TempFolder folder{"telvora-lodtexture"};
};

TEST(ThumbnailPath, LandsBesideACachedFileOrUnderAFlatName)
{
    struct Case {
        const wchar_t* local;
        const wchar_t* cache;
        const wchar_t* prefix;
        const wchar_t* suffix;
    };
    const Case cases[] = {
        {L"/cache/host/a/pic.jpg", L"/cache/", L"/cache/host/a/thumb_pic.png", L""},
        {L"/cache/host/a/pic", L"/cache/", L"/cache/host/a/thumb_pic.png", L""},
        {L"/data/w.x/pic.jpg", L"/cache/", L"/cache/thumb_", L"pic.png"},
        {L"/data/w/pic.tar.gz", L"", L"/tmp/thumb_", L"pic.tar.png"},
    };
    for (const Case& c : cases) {
        const std::wstring path(thumbnailPath(GString(c.local), GString(c.cache), GString(L"/tmp/")).text());
        EXPECT_EQ(path.rfind(c.prefix, 0), 0u) << std::string(path.begin(), path.end());
        EXPECT_TRUE(path.ends_with(c.suffix)) << std::string(path.begin(), path.end());
        // Flat names never reach into folders that may not exist.
        if (std::wstring(c.suffix) != L"") {
            EXPECT_EQ(path.find(L'/', std::wstring(c.prefix).size()), std::wstring::npos);
        }
    }
}

TEST_F(LodTexture, TheDecodedImageLeavesA128PixelThumbnailThatIsShown)
{
    ASSERT_NE(state, nullptr);
    const std::wstring local = picture("big.ppm", 256);
    const std::string thumbnail = narrow(expectedThumbnail(local));
    std::filesystem::remove(thumbnail);
    GvImageTextureLOD& node = make<GvImageTextureLOD>();
    node.url.appendWithoutTouch(GString(local.c_str()));

    EXPECT_EQ(node.apply(*traversal) & 0x01, 0x01);
    auto* shown = rtCast<GvImageTexture>(node.thumbTexture.getValue());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isLoaded.getValue());
    EXPECT_TRUE(shown->handle.isValid());
    EXPECT_TRUE(node.handle.isValid());
    EXPECT_EQ(node.size.getValue().x, 256.0f);
    EXPECT_EQ(node.aspect.getValue(), 1.0f);

    GImageBuffer written;
    const std::wstring wideThumbnail(thumbnail.begin(), thumbnail.end());
    ASSERT_GE(loadImageFile(kImageTypePng, wideThumbnail.c_str(), written, 0), 0);
    EXPECT_EQ(written.width, 128);
    EXPECT_EQ(written.height, 128);

    // A second application shows the thumbnail without loading again.
    EXPECT_EQ(node.apply(*traversal) & 0x21, 0x01);
    std::filesystem::remove(thumbnail);
}

TEST_F(LodTexture, WithoutShowThumbTheFullImageFollowsTheLoadingTexture)
{
    ASSERT_NE(state, nullptr);
    const std::wstring local = picture("full.ppm", 64);
    GvPixelTexture& loading = make<GvPixelTexture>();
    loading.image.setImage(1, 1, 3, nullptr);
    GvImageTextureLOD& node = make<GvImageTextureLOD>();
    node.url.appendWithoutTouch(GString(local.c_str()));
    node.loadingTexture.setValue(&loading);
    node.showThumb.setValue(false);

    // Images are not loaded at this level yet: the loading texture stands in.
    traversal->loadLevel[kLoadImageTextures] = 1;
    EXPECT_EQ(node.apply(*traversal) & 0x01, 0x01);
    EXPECT_TRUE(loading.handle.isValid());
    EXPECT_FALSE(node.handle.isValid());

    traversal->loadLevel[kLoadImageTextures] = 2;
    EXPECT_EQ(node.apply(*traversal) & 0x21, 0x21);
    EXPECT_TRUE(node.handle.isValid());
    EXPECT_NE(rtCast<GvImageTexture>(node.thumbTexture.getValue()), nullptr);
    std::filesystem::remove(narrow(expectedThumbnail(local)));
}

TEST(MipmapLevels, RangesPickTheLevelOfTheDistance)
{
    GvMFFloat range;
    const float values[] = {100.0f, 50.0f, 10.0f};
    range.setValues(3, values);
    for (const auto& [distance, level] : {std::pair{120.0f, 0}, {70.0f, 1}, {20.0f, 2}, {5.0f, 3}, {50.0f, 1}})
        EXPECT_EQ(GvImageTextureMipmapLOD::levelForDistance(range, distance, 4), level) << distance;
    EXPECT_EQ(GvImageTextureMipmapLOD::levelForDistance(range, 5.0f, 2), 1);
}

TEST_F(LodTexture, MipmapLevelsAreReachedOneLoadAtATimeAndKeptWithoutMipMapFromUrl)
{
    ASSERT_NE(state, nullptr);
    for (const bool fromUrl : {true, false}) {
        GvImageTextureMipmapLOD& node = make<GvImageTextureMipmapLOD>();
        for (int32_t side : {1, 2, 4, 8})
            node.url.appendWithoutTouch(GString(picture("level" + std::to_string(side) + ".ppm", side).c_str()));
        const float values[] = {100.0f, 50.0f, 10.0f};
        node.range.setValues(3, values);
        node.mipMapFromUrl.setValue(fromUrl);
        traversal->eye = {0.0f, 0.0f, 5.0f};
        const std::vector<int32_t> expected = fromUrl ? std::vector<int32_t>{0, 1, 2, 3} : std::vector<int32_t>{3};
        for (const int32_t level : expected) {
            EXPECT_EQ(node.apply(*traversal) & 0x01, 0x01);
            EXPECT_EQ(node.currentLevel(), level);
            int32_t width = 0;
            int32_t height = 0;
            ASSERT_TRUE(node.handle.getTextureSize(width, height));
            EXPECT_EQ(width, 1 << level);
        }
        // Back at a distance: the levels step down with MipMapFromURL, and never without it.
        traversal->eye = {0.0f, 0.0f, 120.0f};
        node.apply(*traversal);
        EXPECT_EQ(node.currentLevel(), fromUrl ? 0 : 3) << fromUrl;
    }
}

}  // namespace
