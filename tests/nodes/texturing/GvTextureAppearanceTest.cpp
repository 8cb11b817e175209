// The appearance's texture step with real texture nodes on an off-screen OpenGL render state: a colour
// texture takes the place of the material's diffuse colour, a grey one modulates it.

#include <gtest/gtest.h>

#include <vector>

#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvPixelTexture.h"

namespace {

class TextureAppearance : public GlTextureFixture {};

TEST_F(TextureAppearance, ColourTexturesReplaceTheDiffuseColourAndGreyOnesModulateIt)
{
    ASSERT_NE(state, nullptr);
    struct Case {
        int32_t components;
        bool white;
    };
    for (const Case c : {Case{3, true}, Case{1, false}}) {
        GvAppearance& appearance = make<GvAppearance>();
        GvMaterial& material = make<GvMaterial>();
        GvPixelTexture& texture = make<GvPixelTexture>();
        const std::vector<uint8_t> bytes(static_cast<size_t>(4 * c.components), 0x80);
        texture.image.setFromBytes(2, 2, c.components, 0, bytes.data());
        appearance.material.setValue(&material);
        appearance.texture.setValue(&texture);
        traversal->currentTexture = nullptr;
        traversal->currentMaterial = nullptr;
        ASSERT_EQ(appearance.apply(*traversal), 0);
        EXPECT_NE(appearance.appearanceFlags() & GvAppearance::kTextureApplied, 0u) << c.components;
        EXPECT_EQ((traversal->materialFlags & GvMaterial::kWhiteForTexture) != 0, c.white) << c.components;
        EXPECT_EQ((traversal->textureFlags & 0x08) != 0, !c.white) << c.components;
    }
}

}  // namespace
