#include "Dx9StateOnDevice.h"

#include "device/dx9/GDX9Effect.h"
#include "nodes/lighting/TextureBlurrContext.h"
#include "platform/posix/PosixPaths.h"
#include "traversal/GRenderTargets.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

// The shadow blur with the effect file installed beside the programs: compiled on the device, in the state's
// effect list, two passes each drawing the map-sized quad with the kernel uploaded.
TEST(GDX9ShadowBlurTest, TheInstalledEffectBlursTheMapInTwoPasses)
{
    Dx9StateOnDevice test({}, 64, 64);
    ASSERT_TRUE(test.initialized);
    GTextureHandle map;
    GRenderTargetDescription description;
    description.handle = &map;
    description.width = 128;
    description.height = 128;
    ASSERT_EQ(test.state->createRenderTarget(description), 1);

    TextureBlurrContext blur;
    const std::string folder = executableDirectory();
    blur.basePath = (std::wstring(folder.begin(), folder.end()) + L"/BlurrShader").c_str();
    ASSERT_EQ(blur.create(*test.state, 128, 128), 1);
    ASSERT_TRUE(blur.valid);
    EXPECT_EQ(blur.sampleCount, 7);
    test.clearLog();
    ASSERT_EQ(blur.blur(*test.state, map, 1.0f), 1);
    EXPECT_EQ(test.calls("DrawPrimitiveUP").size(), 2u);

    auto& effect = static_cast<GDX9Effect&>(*blur.effect);
    ID3DXEffect* d3dx = effect.d3dxEffect();
    std::vector<float> weights(7);
    std::vector<float> offsets(14);
    ASSERT_EQ(d3dx->GetFloatArray(d3dx->GetParameterByName(nullptr, "SampleWeights"), weights.data(), 7), D3D_OK);
    ASSERT_EQ(d3dx->GetFloatArray(d3dx->GetParameterByName(nullptr, "SampleOffsets"), offsets.data(), 14), D3D_OK);
    EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.0f), 1.0f, 1e-6f);
    // The last upload is the vertical pass, one map texel a step.
    EXPECT_FLOAT_EQ(offsets[2], 0.0f);
    EXPECT_FLOAT_EQ(offsets[3], 1.5f / 128.0f);
    blur.releaseD3D9(*test.state);
    map.release();
}

}  // namespace
