// PixelTexture on an off-screen OpenGL render state: empty images draw untextured, a new image of the same
// size refills the device texture, another size makes a new one, and a texture with alpha follows the
// render state's alpha-test offer.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "media/image/GImageBuffer.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "traversal/GTexture.h"
#include "traversal/GTextureParams.h"

namespace {

class PixelTexture : public GlTextureFixture {
protected:
    GvPixelTexture& texture(int32_t width, int32_t height, int32_t components)
    {
        GvPixelTexture& node = make<GvPixelTexture>();
        fill(node, width, height, components, 0x80);
        return node;
    }
    static void fill(GvPixelTexture& node, int32_t width, int32_t height, int32_t components, uint8_t value)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * components, value);
        node.image.setFromBytes(width, height, components, 0, bytes.data());
    }
};

TEST_F(PixelTexture, AnEmptyImageIsAppliedWithoutTextureAndReportsNothing)
{
    ASSERT_NE(state, nullptr);
    GvPixelTexture& node = make<GvPixelTexture>();
    EXPECT_EQ(node.load(*traversal), 1);
    EXPECT_TRUE(node.isApplied());
    EXPECT_TRUE(node.handle.isEmpty());
    EXPECT_EQ(node.apply(*traversal), 0);
    EXPECT_FALSE(state->unitTexturing[0]);
    EXPECT_TRUE(reporter.records().empty());
}

TEST_F(PixelTexture, TheSameSizeRefillsTheDeviceTextureAndAnotherSizeMakesANewOne)
{
    ASSERT_NE(state, nullptr);
    GvPixelTexture& node = texture(4, 4, 3);
    ASSERT_EQ(node.apply(*traversal) & 0x21, 0x21);
    GTexture* first = node.handle.texture();
    ASSERT_NE(first, nullptr);

    // As the appearance does: a node that is not applied loads before it applies.
    fill(node, 4, 4, 3, 0x20);
    EXPECT_FALSE(node.isApplied());
    EXPECT_EQ(node.handle.texture(), first);
    EXPECT_EQ(node.load(*traversal), 1);
    EXPECT_EQ(node.handle.texture(), first);

    fill(node, 8, 2, 3, 0x20);
    EXPECT_TRUE(node.handle.isEmpty());
    EXPECT_EQ(node.load(*traversal), 1);
    ASSERT_NE(node.handle.texture(), nullptr);
    EXPECT_EQ(node.handle.texture()->usedWidth, 8);
}

TEST_F(PixelTexture, NoAlphaBlendTestsAlphaAboveSixTenthsWhereTheStateOffersIt)
{
    ASSERT_NE(state, nullptr);
    GvPixelTexture& node = texture(2, 2, 4);
    node.parameter.setValue(GString(L"noalphablend"));
    const int32_t flags = node.apply(*traversal);
    EXPECT_EQ(flags & 0x05, 0x05);
    EXPECT_EQ(flags & 0x02, 0);
    EXPECT_TRUE(state->alphaTestFromTexture);
    EXPECT_EQ(state->alphaFunc, 5);
    EXPECT_FLOAT_EQ(state->alphaReference, 0.6f);
    EXPECT_FALSE(state->blending);

    // Without the offer the alpha is blended.
    state->setTextureAlphaTest(false);
    state->textureAlphaTestOffered = false;
    node.apply(*traversal);
    EXPECT_FALSE(state->alphaTestFromTexture);
    EXPECT_TRUE(state->blending);

    // Plain alpha is tested above 0 and blended.
    GvPixelTexture& plain = texture(2, 2, 4);
    state->textureAlphaTestOffered = true;
    state->setBlending(false);
    EXPECT_EQ(plain.apply(*traversal) & 0x07, 0x03);
    EXPECT_TRUE(state->alphaTestFromTexture);
    EXPECT_FLOAT_EQ(state->alphaReference, 0.0f);
    EXPECT_TRUE(state->blending);
}

}  // namespace

// An image uploaded as a subtexture keeps its pixels at their size (no scaling to powers of two) and its
// texture clamps, at upload and whenever the node applies it, whatever the node's repeat fields say.
TEST_F(PixelTexture, SubtextureUploadKeepsItsSizeAndClamps)
{
    ASSERT_NE(state, nullptr);
    state->textureOptions.powerOfTwo = true;
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelRGB, 70, 300), 0);
    for (int32_t i = 0; i < image.byteSize; i += 3)
        image.pixels[i] = static_cast<uint8_t>(i / 3 % 70);
    GvPixelTexture& node = make<GvPixelTexture>();
    ASSERT_TRUE(node.repeatS.getValue() && node.repeatT.getValue());
    ASSERT_EQ(node.setFromImageBuffer(*traversal, image, GvTexture::kCreateSubtexture | GvTexture::kCreateNoMipmaps,
                                      GTextureParams()),
              1);
    const GTexture* texture = node.handle.texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->usedWidth, 70);
    EXPECT_EQ(texture->usedHeight, 300);
    EXPECT_EQ(texture->allocatedWidth, 128);
    EXPECT_EQ(texture->allocatedHeight, 512);

    auto wraps = [&] {
        GLint s = 0;
        GLint t = 0;
        state->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        state->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        return std::pair{s, t};
    };
    const auto clamped = std::pair{static_cast<GLint>(GL_CLAMP_TO_EDGE), static_cast<GLint>(GL_CLAMP_TO_EDGE)};
    EXPECT_EQ(wraps(), clamped);
    std::vector<uint8_t> back(128 * 512 * 3);
    state->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back[69 * 3], 69) << "the image's own texels, not resampled";
    EXPECT_EQ(back[(299 * 128 + 1) * 3], 1);

    ASSERT_NE(node.apply(*traversal), 0);
    EXPECT_EQ(wraps(), clamped);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
