#include "traversal/GTexturePostProcess.h"

#include "traversal/GBlurKernel.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTexture.h"

#include <algorithm>

namespace {

// Orthographic, left-handed, over left .. right and bottom .. top, depth near .. far onto 0 .. 1.
Matrix orthoOffCenter(float left, float right, float bottom, float top, float zNear, float zFar)
{
    Matrix m;
    m(0, 0) = 2.0f / (right - left);
    m(1, 1) = 2.0f / (top - bottom);
    m(2, 2) = 1.0f / (zFar - zNear);
    m(3, 0) = (left + right) / (left - right);
    m(3, 1) = (top + bottom) / (bottom - top);
    m(3, 2) = zNear / (zNear - zFar);
    m.kind = Matrix::kGeneral;
    return m;
}

Matrix heldMatrix(GRenderState& renderState, int32_t kind)
{
    const Matrix* held = renderState.getMatrix(kind);
    return held != nullptr ? *held : Matrix();
}

// What a run changes and puts back besides the blur's states: colour, viewport and matrices.
class PostProcessScope {
public:
    explicit PostProcessScope(GRenderState& state)
        : state_(state), states_(state), color_(state.currentColor),
          world_(heldMatrix(state, GRenderState::kMatrixWorld)), view_(heldMatrix(state, GRenderState::kMatrixView)),
          projection_(heldMatrix(state, GRenderState::kMatrixProjection))
    {
        state.getViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        state.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
    ~PostProcessScope()
    {
        state_.setColorRGBA(color_);
        state_.setViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        state_.setWorldMatrix(world_);
        state_.setViewMatrix(view_);
        state_.setProjectionMatrix(projection_);
    }
    PostProcessScope(const PostProcessScope&) = delete;
    PostProcessScope& operator=(const PostProcessScope&) = delete;

private:
    GRenderState& state_;
    GBlurPassStates states_;
    Point4<float> color_;
    Matrix world_;
    Matrix view_;
    Matrix projection_;
    int32_t viewport_[4] = {0, 0, 0, 0};
};

}  // namespace

GTexturePostProcess::~GTexturePostProcess()
{
    dropEffect();
}

void GTexturePostProcess::dropEffect()
{
    if (!effect)
        return;
    effect->onLostDevice();
    if (renderState_ != nullptr)
        renderState_->effects().unregisterEffect(*effect);
    effect.reset();
}

int32_t GTexturePostProcess::initialise(GRenderState& renderState, int32_t colorFormat, int32_t depthFormat)
{
    release();
    renderState_ = &renderState;
    ready = false;
    // A post-process that cannot run holds no device memory.
    const auto fail = [this](int32_t code) {
        release();
        return code;
    };
    if (!renderState.deviceTextures().newTexture(inputTexture))
        return fail(-1);
    for (GTextureHandle* target : {&firstTarget, &secondTarget}) {
        GRenderTargetDescription description;
        description.handle = target;
        description.colorFormat = colorFormat;
        description.depthFormat = depthFormat;
        description.width = width;
        description.height = height;
        if (const int32_t made = renderState.createRenderTarget(description); made <= 0)
            return fail(made < 0 ? made : -1);
    }
    effect = renderState.effects().loadEffect(effectFile.text(), reporter);
    if (!effect)
        return fail(-1);
    renderState.effects().registerEffect(*effect);
    effect->findParameter(L"SampleWeights", weightsHandle);
    effect->findParameter(L"SampleOffsets", offsetsHandle);
    ready = true;
    return 1;
}

void GTexturePostProcess::release()
{
    inputTexture.release();
    firstTarget.release();
    secondTarget.release();
    dropEffect();
}

void GTexturePostProcess::releaseDeviceObjects()
{
    firstTarget.release();
    secondTarget.release();
    if (effect)
        effect->onLostDevice();
}

void GTexturePostProcess::computeWeights(float dx, float dy)
{
    computeBlurKernel(sampleCount, dx, dy, weights, offsets);
}

bool GTexturePostProcess::drawPass(GRenderState& renderState, GTextureHandle& target, GTextureHandle& source,
                                   float inputWidth, float inputHeight, float usedU, float usedV)
{
    GRenderTargets into;
    into.target = &target;
    if (renderState.setRenderTargets(into) <= 0)
        return false;
    renderState.setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    renderState.clear(true, false, false, false);
    renderState.setProjectionMatrix(orthoOffCenter(0.0f, inputWidth, 0.0f, inputHeight, 0.1f, 100.0f));
    renderState.setViewMatrix(Matrix());
    renderState.loadIdentityWorld();
    bindBlurSource(renderState, source);
    effect->setFloatArray(weightsHandle, weights.data(), sampleCount);
    effect->setFloatArray(offsetsHandle, offsets.data(), 2 * sampleCount);
    const int32_t passes = effect->begin();
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (!effect->beginPass(pass))
            continue;
        // The render states put texel centres on pixel centres themselves (Direct3D 9's projection moves
        // half a pixel), so the quad covers the target exactly.
        renderState.drawTexturedRect(0.0f, 0.0f, inputWidth, inputHeight, 1.0f, 0.0f, 0.0f, usedU, usedV);
        effect->endPass();
    }
    effect->end();
    renderState.unbindTexture();
    renderState.restoreRenderTargets(into);
    return true;
}

int32_t GTexturePostProcess::process(GRenderState& renderState, GTextureHandle& input)
{
    int32_t inputWidth = 0;
    int32_t inputHeight = 0;
    if (!ready || !effect || !firstTarget.getTextureSize(viewport[2], viewport[3]) ||
        !input.getTextureSize(inputWidth, inputHeight))
        return -1;
    viewport[0] = viewport[1] = 0;
    const auto w = static_cast<float>(inputWidth);
    const auto h = static_cast<float>(inputHeight);
    // A frame in a larger texture: only its own texels are drawn, as the targets hold the frame alone.
    const GTexture* frame = input.texture();
    const float usedU = frame->usedWidth > 0 ? std::min(1.0f, frame->usedWidth / w) : 1.0f;
    const float usedV = frame->usedHeight > 0 ? std::min(1.0f, frame->usedHeight / h) : 1.0f;
    const PostProcessScope scope(renderState);
    computeWeights(1.0f / w, 0.0f);
    if (!drawPass(renderState, firstTarget, input, w, h, usedU, usedV))
        return -1;
    // The second pass steps by the first target's texels.
    computeWeights(0.0f, 1.0f / static_cast<float>(viewport[3]));
    drawPass(renderState, secondTarget, firstTarget, w, h, 1.0f, 1.0f);
    renderState.setTexturing(false);
    return 1;
}
