// PixelTexture on an off-screen OpenGL render state: empty images draw untextured, a new image of the same
// size refills the device texture, another size makes a new one, and a texture with alpha follows the
// render state's alpha-test offer.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "traversal/GTexture.h"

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
