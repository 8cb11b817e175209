/*
 * Renders worlds with a PostProcessing node and checks what reaches the centre pixel and which
 * output textures still wait for a render. The textures' renderRequested flag serves as the
 * witness: it is cleared when the pass renders an output and stays set when the output is left
 * alone.
 */
#include "nodes/shaders/GvPostProcessing.h"

#include <gtest/gtest.h>

#include <string>

#include "nodes/texturing/GvCompositeTexture3D.h"
#include "support/WorldPlayer.h"

namespace {

constexpr const char* kGreenBox =
    "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 1 0 } }"
    " geometry Box { size 4 4 1 } }";

class PostProcessingWorld : public testsupport::WorldPlayer {
protected:
    // Green sits in bits 8 to 15 and red in bits 16 to 23, so 0x00FF00 passes and yellow fails on
    // its red.
    bool centreIsGreen()
    {
        const uint32_t value = centre();
        return ((value >> 8) & 0xFF) > 200 && ((value >> 16) & 0xFF) < 60;
    }
};

// Disabled, the node is a Group whose sampled texture is its input.
TEST_F(PostProcessingWorld, DisabledItDrawsItsChildrenAsAGroup)
{
    ASSERT_TRUE(attachDevice(32, 32));
    ASSERT_TRUE(load(std::string("Viewpoint { position 0 0 6 }\nNavigationInfo { headlight FALSE }\n"
                                 "DEF PP PostProcessing { enabled FALSE inputTexture DEF IN ImageTexture { }"
                                 " outputTexture CompositeTexture3D { } children ") +
                     kGreenBox + " }\n"));
    ASSERT_TRUE(frames());
    EXPECT_TRUE(centreIsGreen());
    auto* node = named<GvPostProcessing>(L"PP");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->outputTextureSource(), named<GvNode>(L"IN"));
}

// Outputs beyond what one render takes (eight at most) are left alone; an output that never renders skips the
// pass. The overlay children draw either way.
TEST_F(PostProcessingWorld, OutputsThatCannotRenderSkipThePassButNotTheOverlay)
{
    ASSERT_TRUE(attachDevice(32, 32));
    std::string outputs;
    // Nine outputs, OUT0 to OUT8, are one more than the largest number a render takes.
    for (int32_t i = 0; i < 9; ++i)
        outputs += " DEF OUT" + std::to_string(i) + " CompositeTexture3D { pixelWidth 16 pixelHeight 16 }";
    ASSERT_TRUE(load(std::string("DEF PP PostProcessing { outputTexture [") + outputs + " ] outputChildren Transform {"
                     " translation 0 0 -6 children " + kGreenBox + " } }\n"));
    ASSERT_TRUE(frames());
    auto* node = named<GvPostProcessing>(L"PP");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(centreIsGreen()) << "the overlay draws";
    auto* first = named<GvCompositeTexture3D>(L"OUT0");
    auto* second = named<GvCompositeTexture3D>(L"OUT1");
    auto* ninth = named<GvCompositeTexture3D>(L"OUT8");
    ASSERT_TRUE(first != nullptr && second != nullptr && ninth != nullptr);
    const int32_t taken = player->getRenderState()->renderTargetLimit();
    EXPECT_FALSE(first->renderRequested) << "the pass rendered the first output";
    // The limit depends on the device: with one target the second output keeps its request, with
    // two or more it is rendered along with the first.
    EXPECT_EQ(second->renderRequested, taken < 2) << "one render takes " << taken << " targets here";
    EXPECT_TRUE(ninth->renderRequested) << "no render takes nine";

    // With update at NONE the first output does not render, and the request set by hand must
    // survive the frame to prove that the pass did not run.
    first->update.setValue(L"NONE");
    first->renderRequested = true;
    ASSERT_TRUE(frames());
    EXPECT_TRUE(first->renderRequested) << "the pass was skipped";
    EXPECT_TRUE(centreIsGreen());
}

}  // namespace
