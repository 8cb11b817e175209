// The movie post-process: a two-pass blur through an effect on a state that loads effects, nothing elsewhere.

#include "traversal/GTexturePostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "traversal/GTexture.h"
#include "traversal/RecordingRenderState.h"

namespace {

class PostProcessTexture final : public GTexture {
public:
    PostProcessTexture(int16_t width, int16_t height)
    {
        allocatedWidth = usedWidth = width;
        allocatedHeight = usedHeight = height;
        flags &= ~kInvalid;
    }
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

// What the state looked like when a pass began.
struct PostPassView {
    bool lighting, fog, depthTest, depthWrite, blending;
    int32_t viewportWidth;
};

// Records parameter uploads and passes, and what the render state showed at each pass.
class PostProcessEffect final : public GEffect {
public:
    PostProcessEffect(RecordingRenderState& state, int32_t& lost, bool& gone) : state_(state), lost_(lost), gone_(gone) {}
    ~PostProcessEffect() override { gone_ = true; }
    bool findParameter(const wchar_t* name, int32_t& handle) override
    {
        handle = std::wcscmp(name, L"SampleWeights") == 0 ? 11 : std::wcscmp(name, L"SampleOffsets") == 0 ? 12 : -1;
        return handle > 0;
    }
    bool setFloatArray(int32_t handle, const float* values, int32_t count) override
    {
        uploads.push_back({handle, std::vector<float>(values, values + count)});
        return true;
    }
    int32_t begin() override { return ++begins, passCount; }
    bool beginPass(int32_t) override
    {
        views.push_back({state_.lighting, state_.fog, state_.depthTest, state_.depthWrite, state_.blending,
                         state_.viewport.width});
        return true;
    }
    void endPass() override {}
    void end() override { ++ends; }
    void onLostDevice() override { ++lost_; }

    struct Upload {
        int32_t handle;
        std::vector<float> values;
    };
    std::vector<Upload> uploads;
    std::vector<PostPassView> views;
    int32_t passCount = 2;
    int begins = 0;
    int ends = 0;

private:
    RecordingRenderState& state_;
    int32_t& lost_;
    bool& gone_;
};

Matrix postScaled(float factor)
{
    Matrix m;
    m(0, 0) = factor;
    m.kind = Matrix::kGeneral;
    return m;
}

bool postSameMatrix(const Matrix* a, const Matrix& b)
{
    return a != nullptr && std::memcmp(a->m, b.m, sizeof b.m) == 0;
}

}  // namespace

TEST(TexturePostProcess, RunsBothPassesIntoItsTargetsAndPutsTheStateBack)
{
    RecordingRenderState state;
    state.kindAnswer = 6;
    PostProcessTexture frame(320, 240);
    PostProcessTexture target(256, 128);
    state.newTextureObject = &frame;
    state.renderTargetAnswer = 1;
    state.renderTargetTexture = &target;
    state.setRenderTargetsAnswer = 1;
    int32_t lost = 0;
    bool gone = false;
    auto made = std::make_unique<PostProcessEffect>(state, lost, gone);
    PostProcessEffect& effect = *made;
    state.effectToLoad = std::move(made);

    GTexturePostProcess post;
    post.width = 256;
    post.height = 128;
    post.effectFile = L"blur.fx";
    ASSERT_EQ(post.initialise(state, 21, 0), 1);
    EXPECT_TRUE(post.ready);
    EXPECT_EQ(state.effectFiles, std::vector<std::wstring>{L"blur.fx"});
    EXPECT_EQ(state.registeredEffects, std::vector<GEffect*>{&effect});
    ASSERT_EQ(state.targetDescriptions.size(), 2u);
    for (const GRenderTargetDescription& made : state.targetDescriptions) {
        EXPECT_EQ(made.width, 256);
        EXPECT_EQ(made.height, 128);
        EXPECT_EQ(made.colorFormat, 21);
    }
    EXPECT_EQ(post.inputTexture.texture(), &frame);

    state.setLighting(true);
    state.setFog(true);
    state.setDepthTest(true);
    state.setDepthWrite(true);
    state.setBlending(true);
    state.setViewport(3, 4, 640, 480);
    state.setWorldMatrix(postScaled(2.0f));
    state.setViewMatrix(postScaled(3.0f));
    state.setProjectionMatrix(postScaled(4.0f));
    const size_t drawsBefore = std::count(state.calls.begin(), state.calls.end(), "drawTexturedRect");

    GTextureHandle input(&frame);
    ASSERT_EQ(post.process(state, input), 1);
    EXPECT_EQ(state.targetsSet, (std::vector<GTextureHandle*>{&post.firstTarget, &post.secondTarget}));
    EXPECT_EQ(state.renderTargetsRestored, 2);
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "drawTexturedRect") - drawsBefore, 4u)
        << "one quad per effect pass, two passes each way";
    EXPECT_EQ(effect.begins, 2);
    EXPECT_EQ(effect.ends, 2);
    ASSERT_EQ(effect.views.size(), 4u);
    for (const PostPassView& view : effect.views) {
        EXPECT_FALSE(view.lighting || view.fog || view.depthTest || view.depthWrite || view.blending);
        EXPECT_EQ(view.viewportWidth, 256) << "the first target's size";
    }

    // Weights (7) and offsets (14) for each direction: texels of each pass's source, the input frame and then
    // the first target.
    ASSERT_EQ(effect.uploads.size(), 4u);
    for (size_t pass = 0; pass < 2; ++pass) {
        const auto& weights = effect.uploads[2 * pass];
        const auto& offsets = effect.uploads[2 * pass + 1];
        EXPECT_EQ(weights.handle, 11);
        EXPECT_EQ(weights.values.size(), 7u);
        EXPECT_EQ(offsets.handle, 12);
        ASSERT_EQ(offsets.values.size(), 14u);
        const float texel = pass == 0 ? 1.0f / 320.0f : 1.0f / 128.0f;
        EXPECT_FLOAT_EQ(offsets.values[2 + pass], 1.5f * texel);
        EXPECT_FLOAT_EQ(offsets.values[2 + (1 - pass)], 0.0f);
        EXPECT_FLOAT_EQ(offsets.values[12 + pass], -5.5f * texel);
    }

    EXPECT_TRUE(state.lighting && state.fog && state.depthTest && state.depthWrite && state.blending);
    EXPECT_EQ(state.viewport.x, 3);
    EXPECT_EQ(state.viewport.width, 640);
    EXPECT_TRUE(postSameMatrix(state.getMatrix(GRenderState::kMatrixWorld), postScaled(2.0f)));
    EXPECT_TRUE(postSameMatrix(state.getMatrix(GRenderState::kMatrixView), postScaled(3.0f)));
    EXPECT_TRUE(postSameMatrix(state.getMatrix(GRenderState::kMatrixProjection), postScaled(4.0f)));

    // Device loss drops the targets and tells the effect; release lets the effect go.
    post.releaseDeviceObjects();
    EXPECT_TRUE(post.firstTarget.isEmpty() && post.secondTarget.isEmpty());
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(gone);
    EXPECT_EQ(post.process(state, input), -1) << "no targets";
    post.release();
    EXPECT_TRUE(gone);
    EXPECT_EQ(lost, 2);
    EXPECT_TRUE(state.registeredEffects.empty());
    EXPECT_TRUE(post.inputTexture.isEmpty());
}

TEST(TexturePostProcess, WithoutAnEffectItIsNotReadyAndDrawsNothing)
{
    RecordingRenderState state;
    PostProcessTexture frame(64, 64);
    PostProcessTexture target(64, 64);
    state.newTextureObject = &frame;
    state.renderTargetAnswer = 1;
    state.renderTargetTexture = &target;
    state.setRenderTargetsAnswer = 1;

    GTexturePostProcess post;
    post.width = post.height = 64;
    EXPECT_EQ(post.initialise(state, 21, 0), -1);
    EXPECT_FALSE(post.ready);
    EXPECT_TRUE(post.inputTexture.isEmpty() && post.firstTarget.isEmpty() && post.secondTarget.isEmpty())
        << "nothing held for a post-process that cannot run";
    GTextureHandle input(&frame);
    EXPECT_EQ(post.process(state, input), -1);
    EXPECT_EQ(state.renderTargetsSet, 0);

    // A failed target creation answers its code.
    state.renderTargetAnswer = -3;
    EXPECT_EQ(post.initialise(state, 21, 0), -3);
    EXPECT_FALSE(post.ready);
}
