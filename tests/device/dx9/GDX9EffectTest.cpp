#include "Dx9BlurEffect.h"
#include "Dx9StateOnDevice.h"

#include "device/dx9/GDX9Effect.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::wstring writeFile(const testsupport::TempFolder& folder, const std::string& name, const std::string& text)
{
    const std::string path = folder.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return std::wstring(path.begin(), path.end());
}

std::vector<float> readFloats(GDX9Effect& effect, const char* name, uint32_t count)
{
    std::vector<float> values(count, -1.0f);
    effect.d3dxEffect()->GetFloatArray(effect.d3dxEffect()->GetParameterByName(nullptr, name), values.data(), count);
    return values;
}

struct CountingEffect final : GEffect {
    bool findParameter(const wchar_t*, int32_t&) override { return false; }
    bool setFloatArray(int32_t, const float*, int32_t) override { return false; }
    int32_t begin() override { return 0; }
    bool beginPass(int32_t) override { return false; }
    void endPass() override {}
    void end() override {}
    void onLostDevice() override { ++losses; }
    int losses = 0;
};

TEST(GDX9EffectTest, LoadedEffectSetsItsParametersRunsItsPassesAndComesBackAfterLoss)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    testsupport::TempFolder folder;
    std::unique_ptr<GEffect> loaded = test.state->loadEffect(writeFile(folder, "blur.fx", kDx9BlurEffect).c_str(), nullptr);
    ASSERT_NE(loaded, nullptr);
    auto& effect = static_cast<GDX9Effect&>(*loaded);
    int32_t weights = -1;
    int32_t offsets = -1;
    int32_t missing = -1;
    ASSERT_TRUE(effect.findParameter(L"SampleWeights", weights));
    ASSERT_TRUE(effect.findParameter(L"SampleOffsets", offsets));
    EXPECT_FALSE(effect.findParameter(L"SampleCount", missing));
    const std::vector<float> weightValues = {0.1f, 0.15f, 0.15f, 0.2f, 0.15f, 0.15f, 0.1f};
    std::vector<float> offsetValues(14);
    for (size_t i = 0; i < offsetValues.size(); ++i)
        offsetValues[i] = float(i) - 6.5f;
    EXPECT_TRUE(effect.setFloatArray(weights, weightValues.data(), 7));
    EXPECT_TRUE(effect.setFloatArray(offsets, offsetValues.data(), 14));
    EXPECT_FALSE(effect.setFloatArray(missing, weightValues.data(), 7));
    EXPECT_EQ(readFloats(effect, "SampleWeights", 7), weightValues);

    EXPECT_EQ(effect.begin(), 1);
    EXPECT_TRUE(effect.beginPass(0));
    effect.endPass();
    effect.end();

    // Registered effects drop their device effect when the state releases for a reset; the next use reads
    // the file again with the values set before.
    test.state->registerEffect(effect);
    test.state->registerEffect(effect);
    CountingEffect counted;
    test.state->registerEffect(counted);
    test.state->releaseForReset();
    EXPECT_FALSE(effect.isLoaded());
    EXPECT_EQ(counted.losses, 1);
    EXPECT_EQ(effect.begin(), 1);
    effect.end();
    ASSERT_TRUE(effect.isLoaded());
    EXPECT_EQ(readFloats(effect, "SampleWeights", 7), weightValues);
    EXPECT_EQ(readFloats(effect, "SampleOffsets", 14), offsetValues);

    test.state->unregisterEffect(counted);
    test.state->unregisterEffect(effect);
    test.state->releaseForReset();
    EXPECT_EQ(counted.losses, 1);
    EXPECT_TRUE(effect.isLoaded());
}

TEST(GDX9EffectTest, EffectsThatDoNotLoadAreReportedWithTheirName)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    testsupport::TempFolder folder;
    const struct {
        const char* name;
        std::wstring path;
    } cases[] = {
        {"missing file", writeFile(folder, "other.fx", "") + L".none"},
        {"broken text", writeFile(folder, "broken.fx", "technique T { pass P { PixelShader = compile ps_2_0 ")},
        {"pass that does not compile",
         writeFile(folder, "wrong.fx",
                   "float4 m() : COLOR { return q; }\ntechnique T { pass P { PixelShader = compile ps_2_0 m(); } }")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RecordingReporter reporter;
        EXPECT_EQ(test.state->loadEffect(c.path.c_str(), &reporter), nullptr);
        const std::vector<std::wstring> errors = reporter.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.path), std::wstring::npos);
    }
}

}  // namespace
