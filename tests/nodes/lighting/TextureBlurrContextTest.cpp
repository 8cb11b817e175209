// The shadow-map blur: its kernel, the shader files it reads and the steps it uploads per pass.

#include "nodes/lighting/TextureBlurrContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "traversal/GEffect.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GTexture.h"
#include "traversal/GTexturePostProcess.h"
#include "traversal/RecordingRenderState.h"

namespace {

class SquareTexture final : public GTexture {
public:
    explicit SquareTexture(int16_t side)
    {
        allocatedWidth = usedWidth = side;
        allocatedHeight = usedHeight = side;
        flags &= ~kInvalid;
    }
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

// A linked program that keeps the offsets of each upload.
class OffsetsProgram final : public GShader, public GShaderParameters {
public:
    bool isValid() const override { return true; }
    void onLastRelease() override {}
    bool setVector2Array(int32_t, const float* values, int32_t count) override
    {
        uploads.emplace_back(values, values + 2 * count);
        return true;
    }
    bool setInt(int32_t, int32_t) override { return true; }
    bool setMatrix(int32_t, const Matrix&) override { return true; }
    bool setMatrix2(int32_t, const Matrix&) override { return true; }
    bool setVector3(int32_t, const Point3<float>&) override { return true; }
    bool setVector2(int32_t, const Point2d<float>&) override { return true; }
    bool setFloat(int32_t, float) override { return true; }
    bool setBool(int32_t, int32_t) override { return true; }
    bool setFloatArray(int32_t, const float*, int32_t) override { return true; }
    bool setVector3Array(int32_t, const float*, int32_t) override { return true; }
    bool setVector4Array(int32_t, const float*, int32_t) override { return true; }
    bool setIntArray(int32_t, const int32_t*, int32_t) override { return true; }
    bool setTexture(GRenderState&, int32_t, GTextureHandle&) override { return true; }
    bool setSamplerWrap(GRenderState&, int32_t, bool, bool) override { return true; }
    bool effectOperation(int32_t) override { return false; }
    bool effectOperation2(int32_t) override { return false; }
    bool getParameterLocation(const wchar_t*, int32_t& location) override
    {
        location = 0;
        return true;
    }
    bool findParameter(const wchar_t*, int32_t&, GShaderParameterDescription&) override { return false; }

    std::vector<std::vector<float>> uploads;
};

// An effect with "SampleWeights" (handle 1) and "SampleOffsets" (handle 2) of elements entries; keeps uploads
// and counts the quads drawn between its passes.
class KernelEffect final : public GEffect {
public:
    explicit KernelEffect(int32_t elements) : elements_(elements) {}
    bool findParameter(const wchar_t* name, int32_t& handle) override
    {
        handle = std::wstring(name) == L"SampleWeights" ? 1 : 2;
        return true;
    }
    int32_t elementCount(int32_t handle) override { return handle == 2 ? elements_ : 0; }
    bool setFloatArray(int32_t handle, const float* values, int32_t count) override
    {
        (handle == 1 ? weights : offsets).emplace_back(values, values + count);
        return true;
    }
    int32_t begin() override { return 1; }
    bool beginPass(int32_t) override
    {
        ++passes;
        return true;
    }
    void endPass() override {}
    void end() override {}
    void onLostDevice() override { ++lost; }

    std::vector<std::vector<float>> weights;
    std::vector<std::vector<float>> offsets;
    int32_t passes = 0;
    int32_t lost = 0;

private:
    int32_t elements_;
};

TEST(TextureBlurrKernel, SevenNormalisedWeightsAtHalfTexelOffsets)
{
    TextureBlurrContext blur;
    blur.computeKernel(1.0f, 0.0f);
    const float weights[] = {0.160949f, 0.155997f, 0.155997f, 0.142037f, 0.142037f, 0.121491f, 0.121491f};
    const float steps[] = {0.0f, 1.5f, -1.5f, 3.5f, -3.5f, 5.5f, -5.5f};
    ASSERT_EQ(blur.weights.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(blur.weights[i], weights[i], 1e-6f) << i;
        EXPECT_FLOAT_EQ(blur.offsets[2 * i], steps[i]) << i;
        EXPECT_FLOAT_EQ(blur.offsets[2 * i + 1], 0.0f) << i;
    }
}

// The movie post-process uploads the same kernel: symmetric, summing to 1, at 0, +-1.5, +-3.5, +-5.5 texels.
TEST(TextureBlurrKernel, MoviePostProcessSharesTheShadowBlurKernel)
{
    for (const auto& [dx, dy] : {std::pair{1.0f / 320.0f, 0.0f}, std::pair{0.0f, 1.0f / 240.0f}}) {
        TextureBlurrContext blur;
        blur.computeKernel(dx, dy);
        GTexturePostProcess post;
        post.computeWeights(dx, dy);
        EXPECT_EQ(post.weights, blur.weights);
        EXPECT_EQ(post.offsets, blur.offsets);
        ASSERT_EQ(post.weights.size(), 7u);
        float sum = 0.0f;
        for (const float weight : post.weights)
            sum += weight;
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        for (size_t k = 1; k < 7; k += 2) {
            EXPECT_EQ(post.weights[k], post.weights[k + 1]);
            EXPECT_FLOAT_EQ(post.offsets[2 * k] + post.offsets[2 * k + 1], (static_cast<float>(k) + 0.5f) * (dx + dy));
            EXPECT_FLOAT_EQ(post.offsets[2 * (k + 1)], -post.offsets[2 * k]);
        }
    }
}

TEST(TextureBlurrContext, AMissingFragmentFileIsReportedAndTheBuildGoesOn)
{
    testsupport::TempFolder folder;
    std::ofstream(folder.file("BlurrShader.vert")) << "void main() {}";
    testsupport::RecordingReporter reporter;
    RecordingRenderState state;
    SquareTexture targetTexture(1024);
    state.renderTargetAnswer = 1;
    state.renderTargetTexture = &targetTexture;
    state.setRenderTargetsAnswer = 1;
    OffsetsProgram program;
    state.linkedProgram = &program;
    state.linkedParameters = &program;

    TextureBlurrContext blur;
    blur.basePath = folder.wide("BlurrShader").c_str();
    blur.reporter = &reporter;
    ASSERT_EQ(blur.create(state, 1024, 1024), 1);
    ASSERT_EQ(reporter.errors().size(), 1u);
    EXPECT_EQ(reporter.errors()[0].find(L"Failed to read shader : '" + folder.wide("BlurrShader") + L"' (0x"), 0u);
    ASSERT_EQ(state.compiledSources.size(), 1u) << "only the vertex stage is compiled";
    EXPECT_EQ(state.compiledSources[0].first, L"vertex");
    EXPECT_EQ(state.compiledSources[0].second, L"void main() {}");
    EXPECT_EQ(state.linkedStageCounts.size(), 1u);

    GTextureHandle map(&targetTexture);
    EXPECT_EQ(blur.blur(state, map, 1.0f), 1);
    ASSERT_EQ(program.uploads.size(), 2u) << "a horizontal and a vertical pass";
    EXPECT_FLOAT_EQ(program.uploads[0][2], 1.5f / 1024.0f);
    EXPECT_FLOAT_EQ(program.uploads[0][3], 0.0f);
    EXPECT_FLOAT_EQ(program.uploads[1][3], 1.5f / 1024.0f);
    // The source gets its own sampler; the render state's filter setting refilters every texture.
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "setTextureFilter"), 0);
    blur.target.release();
    map.release();
}

TEST(TextureBlurrContext, AStateWithoutShadersHasNoBlur)
{
    RecordingRenderState state;
    state.kindAnswer = 1;
    TextureBlurrContext blur;
    EXPECT_EQ(blur.create(state, 64, 64), -1);
    GTextureHandle map;
    EXPECT_EQ(blur.blur(state, map, 1.0f), -1);
}

TEST(TextureBlurrContext, EffectStatesBlurThroughTheEffectFileBesideTheBase)
{
    RecordingRenderState state;
    state.kindAnswer = 6;
    SquareTexture mapTexture(256);
    SquareTexture targetTexture(512);
    state.renderTargetAnswer = 1;
    state.renderTargetTexture = &targetTexture;
    state.setRenderTargetsAnswer = 1;
    auto owned = std::make_unique<KernelEffect>(7);
    KernelEffect& effect = *owned;
    state.effectToLoad = std::move(owned);

    TextureBlurrContext blur;
    blur.basePath = L"/install/BlurrShader";
    ASSERT_EQ(blur.create(state, 512, 512), 1);
    EXPECT_EQ(state.effectFiles, std::vector<std::wstring>{L"/install/BlurrShader.fx"});
    ASSERT_EQ(state.registeredEffects, std::vector<GEffect*>{&effect});
    EXPECT_EQ(blur.sampleCount, 7);

    GTextureHandle map(&mapTexture);
    ASSERT_EQ(blur.blur(state, map, 2.0f), 1);
    EXPECT_EQ(effect.passes, 2) << "a horizontal and a vertical pass";
    ASSERT_EQ(effect.weights.size(), 2u);
    ASSERT_EQ(effect.offsets.size(), 2u);
    for (const std::vector<float>& weights : effect.weights) {
        ASSERT_EQ(weights.size(), 7u);
        float sum = 0.0f;
        for (const float weight : weights)
            sum += weight;
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
    // Steps of the map's texels (256), not the target's: +1.5 steps of 2 / 256.
    ASSERT_EQ(effect.offsets[0].size(), 14u);
    EXPECT_FLOAT_EQ(effect.offsets[0][2], 1.5f * 2.0f / 256.0f);
    EXPECT_FLOAT_EQ(effect.offsets[0][3], 0.0f);
    EXPECT_FLOAT_EQ(effect.offsets[1][2], 0.0f);
    EXPECT_FLOAT_EQ(effect.offsets[1][3], 1.5f * 2.0f / 256.0f);
    blur.target.release();
    map.release();
    blur.releaseD3D9(state);
    EXPECT_TRUE(state.registeredEffects.empty());
}

TEST(TextureBlurrContext, EffectSampleCountsComeFromTheFileWithinBounds)
{
    struct Case {
        int32_t elements;
        int32_t expected;
    };
    for (const Case& c : {Case{5, 5}, Case{0, 7}, Case{4, 4}, Case{100000, 63}}) {
        RecordingRenderState state;
        state.kindAnswer = 6;
        SquareTexture targetTexture(64);
        state.renderTargetAnswer = 1;
        state.renderTargetTexture = &targetTexture;
        state.effectToLoad = std::make_unique<KernelEffect>(c.elements);
        TextureBlurrContext blur;
        ASSERT_EQ(blur.create(state, 64, 64), 1) << c.elements;
        EXPECT_EQ(blur.sampleCount, c.expected) << c.elements;
        blur.computeKernel(1.0f, 0.0f);
        float sum = 0.0f;
        for (const float weight : blur.weights)
            sum += weight;
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.elements;
        blur.target.release();
    }
}

TEST(TextureBlurrContext, AMissingEffectClearsValidAndLeavesNoBlur)
{
    RecordingRenderState state;
    state.kindAnswer = 6;
    SquareTexture targetTexture(64);
    state.renderTargetAnswer = 1;
    state.renderTargetTexture = &targetTexture;
    TextureBlurrContext blur;
    blur.basePath = L"missing";
    EXPECT_EQ(blur.create(state, 64, 64), -1);
    EXPECT_FALSE(blur.valid);
    EXPECT_TRUE(state.registeredEffects.empty());
    GTextureHandle map(&targetTexture);
    EXPECT_EQ(blur.blur(state, map, 1.0f), -1);
    blur.target.release();
    map.release();
}

}  // namespace
