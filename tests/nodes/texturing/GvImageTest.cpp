// The Image node on an off-screen OpenGL render state: the url decoded into the image field with its
// alpha, uploads of a changed field, and ScaledImage's target sizes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "nodes/shape/GvMaterial.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "nodes/texturing/GvScaledImage.h"
#include "support/TempFolder.h"

namespace {

class ImageNode : public GlTextureFixture {
protected:
    ImageNode()
    {
        addAllowedLocalRoot(folder.wide("").c_str());
        // 2 x 2 RGB, every byte 0x7f.
        std::ofstream(folder.file("grey.ppm"), std::ios::binary)
            << std::string("P6\n2 2\n255\n") + std::string(12, '\x7f');
    }

    GvImage& image(const std::wstring& url)
    {
        GvImage& node = make<GvImage>();
        node.url.appendWithoutTouch(GString(url.c_str()));
        return node;
    }

    GvPixelTexture& source(int32_t width, int32_t height)
    {
        GvPixelTexture& node = make<GvPixelTexture>();
        node.image.setImage(width, height, 3, nullptr);
        return node;
    }

    testsupport::TempFolder folder{"telvora-image"};
};

TEST_F(ImageNode, TheUrlIsDecodedIntoTheFieldWithItsAlpha)
{
    ASSERT_NE(state, nullptr);
    struct Case {
        bool setAlpha;
        int32_t components;
        uint8_t lastByte;
    };
    // Alpha 0.5 adds a channel of 0.5 x 255 to every pixel; alpha never set leaves the pixels.
    for (const Case& c : {Case{true, 4, uint8_t(0.5f * 255.0f)}, Case{false, 3, 0x7f}}) {
        GvImage& node = image(folder.wide("grey.ppm"));
        if (c.setAlpha)
            node.alpha.setValue(0.5f);
        node.traverse(*traversal);
        EXPECT_EQ(node.apply(*traversal) & 0x01, 0x01);
        EXPECT_TRUE(node.handle.isValid());
        EXPECT_FALSE(node.imageChanged());
        ASSERT_EQ(node.image.getComponents(), c.components);
        ASSERT_EQ(node.image.getWidth(), 2);
        for (int32_t pixel = 0; pixel < 4; ++pixel) {
            const uint8_t* bytes = node.image.getPixels() + pixel * c.components;
            EXPECT_EQ(bytes[0], 0x7f);
            EXPECT_EQ(bytes[c.components - 1], c.lastByte);
        }
    }
}

TEST_F(ImageNode, AMissingUrlLeavesNoTextureAndReportsNothing)
{
    ASSERT_NE(state, nullptr);
    GvImage& node = image(folder.wide("missing.ppm"));
    for (int32_t frame = 0; frame < 3; ++frame) {
        node.traverse(*traversal);
        EXPECT_EQ(node.apply(*traversal), 0);
    }
    EXPECT_FALSE(node.handle.isValid());
    EXPECT_TRUE(reporter.errors().empty());
    EXPECT_TRUE(reporter.warnings().empty());
}

TEST_F(ImageNode, AChangedImageFieldIsUploadedAtTheNextRender)
{
    ASSERT_NE(state, nullptr);
    GvImage& node = make<GvImage>();
    node.image.setImage(4, 2, 3, nullptr);
    node.traverse(*traversal);
    ASSERT_TRUE(node.handle.isValid());
    EXPECT_FALSE(node.imageChanged());

    // A later alpha goes into the pixels and asks for a new upload.
    node.alpha.setValue(0.25f);
    EXPECT_EQ(node.image.getComponents(), 4);
    EXPECT_TRUE(node.imageChanged());
    node.traverse(*traversal);
    EXPECT_FALSE(node.imageChanged());
    EXPECT_TRUE(node.handle.isValid());
}

TEST_F(ImageNode, ScaledImageSizes)
{
    ASSERT_NE(state, nullptr);
    struct Case {
        int32_t scale;
        float x, y;
        int32_t width, height, answer;
    };
    const Case cases[] = {
        {GvScaledImage::kScaleNone, 1, 1, 512, 256, 1},
        {GvScaledImage::kScaleToSize, 256, 0, 256, 128, 1},
        {GvScaledImage::kScaleToSize, 0, 64, 128, 64, 1},
        {GvScaledImage::kScaleByFactor, 0.25f, 0.5f, 128, 128, 1},
        // Still empty after the aspect fill, or more pixels than an image may hold: nothing changes.
        {GvScaledImage::kScaleToSize, 0, 0, 0, 0, 0},
        {GvScaledImage::kScaleByFactor, 1e6f, 1e6f, 0, 0, 0},
    };
    GvPixelTexture& picture = source(512, 256);
    for (const Case& c : cases) {
        GvScaledImage& node = make<GvScaledImage>();
        node.srcImage.setValue(&picture);
        node.scale.setValue(c.scale);
        node.scaleFactor.setValue(c.x, c.y);
        EXPECT_EQ(node.rescale(*traversal, false), c.answer) << c.x << " " << c.y;
        EXPECT_EQ(node.image.getWidth(), c.width);
        EXPECT_EQ(node.image.getHeight(), c.height);
    }
}

TEST_F(ImageNode, ScaledImageFollowsTheWindowAndTakesNothingFromAMaterial)
{
    ASSERT_NE(state, nullptr);
    GvScaledImage& node = make<GvScaledImage>();
    node.srcImage.setValue(&source(64, 32));
    node.scale.setValue(GvScaledImage::kScaleToWindow);
    node.scaleFactor.setValue(0.5f, 1.0f);
    EXPECT_EQ(node.rescale(*traversal, false), -1);
    state->setViewport(0, 0, 16, 16);
    node.traverse(*traversal);
    EXPECT_EQ(node.image.getWidth(), 8);
    EXPECT_EQ(node.image.getHeight(), 16);
    EXPECT_TRUE(node.handle.isValid());
    // A resize shows at the next frame.
    state->setViewport(0, 0, 12, 6);
    node.traverse(*traversal);
    EXPECT_EQ(node.image.getWidth(), 6);
    EXPECT_EQ(node.image.getHeight(), 6);
    EXPECT_FALSE(node.imageChanged());

    GvScaledImage& other = make<GvScaledImage>();
    other.srcImage.setValue(&make<GvMaterial>());
    other.scale.setValue(GvScaledImage::kScaleToSize);
    EXPECT_EQ(other.rescale(*traversal, false), 0);
    EXPECT_EQ(other.rescale(*traversal, true), 0);
    EXPECT_EQ(other.image.getPixels(), nullptr);
}

}  // namespace
