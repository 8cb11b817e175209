#include "traversal/GRenderMethodStereo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include <zlib.h>

#include "io/GReporter.h"
#include "media/image/GImageBuffer.h"
#include "traversal/GEffect.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderState.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

RT_DEFINE_TYPE(GRenderMethodStereo, GRenderMethod)

namespace {

constexpr int32_t kCompareEqual = 3;
constexpr int32_t kCompareNotEqual = 6;
// Render-target formats (the Direct3D 9 codes the back ends share).
constexpr int32_t kFormatArgb = 21;
constexpr int32_t kFormatDepth24 = 77;
constexpr int32_t kUnpackAlignment = 4;

// A state that runs no effects composes the views by hand: masks, a stencil pattern, a depth copy.
bool composesByHand(GRenderState& state)
{
    return !state.runsShaderLanguage(L"FX");
}

// Multi-view displays: their views interleaved sub-pixel by sub-pixel.
bool isDisplayViewsMode(int32_t mode)
{
    return (mode >= 19 && mode <= 27) || mode == 31 || mode == 32;
}

// The blend factors the back ends share (Direct3D 9 codes).
constexpr int32_t kBlendDestinationColor = 9;

bool isMultiViewMode(int32_t mode)
{
    return mode == 6 || mode == 7 || (mode >= 20 && mode <= 27) || mode == 29 || mode == 31 || mode == 32;
}

// 0 .. width and 0 .. height, depth 0.1 .. 100: onto -1 .. 1 (OpenGL) or, left-handed, onto 0 .. 1 (Direct3D).
Matrix composeProjection(int32_t width, int32_t height, bool direct3D)
{
    constexpr float nearPlane = 0.1f;
    constexpr float farPlane = 100.0f;
    Matrix ortho;
    ortho(0, 0) = 2.0f / static_cast<float>(width);
    ortho(1, 1) = 2.0f / static_cast<float>(height);
    ortho(2, 2) = direct3D ? 1.0f / (farPlane - nearPlane) : -2.0f / (farPlane - nearPlane);
    ortho(3, 0) = -1.0f;
    ortho(3, 1) = -1.0f;
    ortho(3, 2) = direct3D ? nearPlane / (nearPlane - farPlane) : -(farPlane + nearPlane) / (farPlane - nearPlane);
    ortho.kind = Matrix::kGeneral;
    return ortho;
}

// The frame's colour cleared to opaque black, the state's clear colour kept.
void clearToBlack(GRenderState& state)
{
    const Point4<float> clearColor = state.clearColor;
    state.setClearColor({0.0f, 0.0f, 0.0f, 1.0f});
    state.clear(true, false, false, false);
    state.setClearColor(clearColor);
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

GRenderMethodStereo::GRenderMethodStereo(int32_t mode) : clock(steadySeconds), mode_(mode) {}

GRenderMethodStereo::~GRenderMethodStereo()
{
    releaseCompositionShader();
    viewCharge_.release();
    depthCharge_.release();
}

void GRenderMethodStereo::Charge::release()
{
    if (budget)
        budget->release(std::exchange(bytes, 0));
    budget.reset();
}

bool GRenderMethodStereo::take(Charge& charge, int64_t bytes, const wchar_t* what, const wchar_t* whose)
{
    charge.release();
    std::shared_ptr<GvMemoryBudget> budget = memoryBudget ? memoryBudget() : nullptr;
    if (!budget)
        return true;
    if (!budget->charge(bytes)) {
        if (budget->claimReport(GvMemoryBudget::Refusal::kRenderTarget))
            reportError(reporter, L"%s: %lld MB for %s pass the world's memory limit of %lld MB", what,
                        static_cast<long long>((bytes + (1 << 20) - 1) >> 20), whose,
                        static_cast<long long>(budget->limit() >> 20));
        return false;
    }
    charge.budget = std::move(budget);
    charge.bytes = bytes;
    return true;
}

bool GRenderMethodStereo::setMode(GRenderState* state, int32_t mode)
{
    if (mode != mode_) {
        shaderDirty = true;
        if ((mode_ == 2 || mode_ == 35) && state != nullptr) {
            for (const int32_t buffer : {1, 2}) {
                state->setDrawBuffer(buffer);
                state->clear(true, false, false, false);
            }
            state->setDrawBuffer(0);
        }
    }
    scale_[0] = 1.0f;
    scale_[1] = 1.0f;
    mode_ = mode;
    if (mode == 11)
        stencilPatternDirty = true;
    float x = 1.0f;
    float y = 1.0f;
    bool textures = false;
    switch (mode) {
    case 3: x = 0.5f; break;
    case 4: break;
    case 5: y = 0.5f; break;
    case 6: x = 1.0f / 3.0f; y = 0.5f; break;
    case 7: x = 1.0f / 3.0f; y = 1.0f / 3.0f; break;
    case 8: case 11: case 15: case 16: case 18: case 35: break;
    case 28:
        x = 2.0f;
        shaderDirty = false;
        break;
    case 34: x = 0.5f; textures = true; break;
    case 36: x = 0.5f; textures = true; shaderDirty = false; break;
    default: textures = mode > 2 && mode <= 36; break;
    }
    viewScale[0] = x;
    viewScale[1] = y;
    composeThroughTextures = textures || useRenderTargets;
    viewTargetsDirty = composeThroughTextures;
    viewsChanged = true;
    return true;
}

const wchar_t* GRenderMethodStereo::compositionEffectFile() const
{
    if (mode_ == 29)
        return L"AntiAlias.fx";
    if (isDisplayViewsMode(mode_))
        return L"StereoViews.fx";
    return usesMasks(mode_) ? L"StereoMasks.fx" : L"StereoCompose.fx";
}

bool GRenderMethodStereo::createCompositionShader(GRenderState* state)
{
    releaseCompositionShader();
    if (state != nullptr && composeThroughTextures && state->runsShaderLanguage(L"FX")) {
        compositionEffect_ = state->effects().loadEffect(compositionEffectFile(), reporter);
        if (!compositionEffect_)
            return false;
        state->effects().registerEffect(*compositionEffect_);
        effectState_ = state;
        const auto handle = [this](const wchar_t* name) {
            int32_t found = -1;
            return compositionEffect_->findParameter(name, found) ? found : -1;
        };
        viewColorHandle_ = handle(L"ViewColor");
        twoEyeEffect_ = handle(L"SceneMap") < 0 && handle(L"SceneLeftMap") >= 0 && handle(L"MaskLeftMap") >= 0;
        screenSizeHandle_ = handle(L"ScreenSize");
        maskSizeHandle_ = handle(L"MaskSize");
        gammaHandle_ = handle(L"Gamma");
        viewIndexHandle_ = handle(L"ViewIndex");
        viewCountHandle_ = handle(L"ViewCount");
    }
    // Without an effect the views are drawn as they are: one map per eye, or the sub-passes.
    if (mode_ == 1)
        shaderViews = 1;
    else if (mode_ == 34)
        shaderViews = 2;
    shaderReady_ = true;
    return true;
}

void GRenderMethodStereo::releaseCompositionShader()
{
    shaderReady_ = false;
    if (compositionEffect_) {
        compositionEffect_->onLostDevice();
        if (effectState_ != nullptr)
            effectState_->effects().unregisterEffect(*compositionEffect_);
    }
    compositionEffect_.reset();
    effectState_ = nullptr;
    viewColorHandle_ = -1;
    twoEyeEffect_ = false;
    screenSizeHandle_ = maskSizeHandle_ = gammaHandle_ = viewIndexHandle_ = viewCountHandle_ = -1;
}

bool GRenderMethodStereo::createViewTargets(GRenderState& state, int32_t count, int32_t width, int32_t height)
{
    if (!shaderReady_) {
        reportWarning(reporter, L"Shader Stereo Mode can't be initialized");
        return false;
    }
    count = std::clamp(count, 0, kMaxViews);
    releaseViewTargets(kMaxViews);
    // Each view's colour and depth, four bytes a pixel each.
    const int64_t bytes = int64_t{count} * std::max(width, 0) * std::max(height, 0) * 8;
    if (!take(viewCharge_, bytes, L"Stereo views", L"their targets"))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        GRenderTargetDescription description;
        description.handle = &viewTargets_[i];
        description.colorFormat = targetFormat >= 0 ? targetFormat : kFormatArgb;
        description.depthFormat = targetDepthFormat >= 0 ? targetDepthFormat : kFormatDepth24;
        description.width = width;
        description.height = height;
        if (state.createRenderTarget(description) != 1) {
            releaseViewTargets(i + 1);
            reportWarning(reporter, L"Shader Stereo Mode can't be initialized");
            return false;
        }
    }
    targetsMade_ = count;
    return true;
}

void GRenderMethodStereo::releaseViewTargets(int32_t count)
{
    count = std::clamp(count, 0, kMaxViews);
    for (int32_t i = 0; i < count; ++i)
        viewTargets_[i].release();
    depthTarget_.release();
    depthCharge_.release();
    targetsMade_ = 0;
    viewCharge_.release();
}

bool GRenderMethodStereo::viewTargetsValid(int32_t count) const
{
    return count >= 1 && count <= targetsMade_;
}

void GRenderMethodStereo::copyFrameToView(GRenderState& state, int32_t view, int32_t width, int32_t height)
{
    if (view < 0 || view >= kMaxViews)
        return;
    state.textureFromSurface(viewTargets_[view], nullptr, 0, 0, width, height, 0);
}

void GRenderMethodStereo::drawViewOpenGL(GRenderState& state, int32_t index, int32_t width, int32_t height)
{
    if (index < 0 || index >= kMaxViews)
        return;
    // Each view took its mask colours in endPass.
    state.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    state.bindTexture(viewTargets_[index]);
    state.setTexturing(true);
    state.drawTexturedRect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), -1.0f, 0.0f, 0.0f,
                           1.0f, 1.0f);
}

template <class DrawView>
void GRenderMethodStereo::composeViews(GRenderState& state, const Matrix& projection, int32_t views,
                                       DrawView drawView)
{
    state.setProjectionMatrix(projection);
    state.setViewMatrix(Matrix());
    state.loadIdentityWorld();
    // A world's texture transform stays out of the views' quads.
    state.resetTextureMatrix();
    const bool depthTest = state.depthTest;
    const bool cullFaces = state.cullFaces;
    state.setDepthTest(false);
    // The view quads wind clockwise; a scene's back-face culling would drop them.
    state.setCullEnabled(false);
    state.setLighting(false);
    state.setBlending(true);
    state.setBlendFunc(GRenderState::kBlendOne, GRenderState::kBlendOne);
    for (int32_t i = 0; i < std::min(views, kMaxViews); ++i)
        drawView(i);
    GTextureHandle none;
    state.bindTexture(none);
    state.setTexturing(false);
    state.setCullEnabled(cullFaces);
    state.setDepthTest(depthTest);
}

void GRenderMethodStereo::composeOpenGL(GRenderState& state, int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        return;
    // A view copied out of the frame is still in it: the views are added up from black.
    if (frameHoldsView_) {
        clearToBlack(state);
        frameHoldsView_ = false;
    }
    composeViews(state, composeProjection(width, height, false), passCount(),
                 [&](int32_t i) { drawViewOpenGL(state, i, width, height); });
}

void GRenderMethodStereo::composeDirect3D(GRenderState& state, int32_t width, int32_t height)
{
    if (width < 1 || height < 1 || !compositionEffect_)
        return;
    const float screen[2] = {static_cast<float>(width), static_cast<float>(height)};
    const float pattern[2] = {static_cast<float>(maskSize_[0]), static_cast<float>(maskSize_[1])};
    if (screenSizeHandle_ >= 0)
        compositionEffect_->setFloatArray(screenSizeHandle_, screen, 2);
    if (maskSizeHandle_ >= 0)
        compositionEffect_->setFloatArray(maskSizeHandle_, pattern, 2);
    if (gammaHandle_ >= 0)
        compositionEffect_->setFloatArray(gammaHandle_, &gamma, 1);
    const auto views = static_cast<float>(passCount());
    if (viewCountHandle_ >= 0)
        compositionEffect_->setFloatArray(viewCountHandle_, &views, 1);
    if (!twoEyeEffect_) {
        composeViews(state, composeProjection(width, height, true), passCount(),
                     [&](int32_t i) { drawViewDirect3D(state, i, width, height); });
        return;
    }
    composeViews(state, composeProjection(width, height, true), 1, [&](int32_t) {
        // The quad gives every pixel its value: nothing of the frame below is kept.
        state.setBlending(false);
        drawViewsAtOnce(state, width, height);
    });
}

void GRenderMethodStereo::drawThroughEffect(GRenderState& state, int32_t view, const Point4<float>& color,
                                            int32_t width, int32_t height, bool flipX, bool flipY)
{
    if (view < 0 || view >= kMaxViews || !compositionEffect_)
        return;
    const float values[4] = {color.x, color.y, color.z, color.w};
    if (viewColorHandle_ >= 0)
        compositionEffect_->setFloatArray(viewColorHandle_, values, 4);
    const auto index = static_cast<float>(view);
    if (viewIndexHandle_ >= 0)
        compositionEffect_->setFloatArray(viewIndexHandle_, &index, 1);
    const bool masked = maskSizeHandle_ >= 0 && view < masksMade_;
    if (masked) {
        state.setTextureUnit(1);
        state.bindTexture(masks_[view]);
    }
    state.setTextureUnit(0);
    state.bindTexture(viewTargets_[view]);
    state.setTexturing(true);
    drawEffectQuad(state, width, height, flipX, flipY);
    if (masked) {
        state.setTextureUnit(1);
        state.unbindTexture();
        state.setTextureUnit(0);
    }
}

void GRenderMethodStereo::drawViewsAtOnce(GRenderState& state, int32_t width, int32_t height)
{
    if (targetsMade_ < 1 || masksMade_ < 1)
        return;
    const int32_t right = std::min({1, targetsMade_ - 1, masksMade_ - 1});
    // Stages: left and right scene, left and right mask.
    GTextureHandle* maps[] = {&viewTargets_[0], &viewTargets_[right], &masks_[0], &masks_[right]};
    for (int32_t stage = 3; stage >= 0; --stage) {
        state.setTextureUnit(stage);
        state.bindTexture(*maps[stage]);
    }
    state.setTexturing(true);
    drawEffectQuad(state, width, height, false, false);
    for (int32_t stage = 3; stage >= 1; --stage) {
        state.setTextureUnit(stage);
        state.unbindTexture();
    }
    state.setTextureUnit(0);
}

void GRenderMethodStereo::drawEffectQuad(GRenderState& state, int32_t width, int32_t height, bool flipX,
                                         bool flipY)
{
    // Texel centres on pixel centres, as Direct3D places them.
    const float u0 = flipX ? 1.0f : 0.0f;
    const float v0 = flipY ? 1.0f : 0.0f;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const int32_t passes = compositionEffect_->begin();
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (!compositionEffect_->beginPass(pass))
            continue;
        state.drawTexturedRect(0.0f, 0.0f, w, h, 1.0f, u0, v0, 1.0f - u0, 1.0f - v0);
        compositionEffect_->endPass();
    }
    compositionEffect_->end();
}

void GRenderMethodStereo::drawViewDirect3D(GRenderState& state, int32_t view, int32_t width, int32_t height)
{
    // The views are added up from black.
    if (view == 0)
        clearToBlack(state);
    // An eye's colours kept apart by its write mask, or tinted by its colour.
    if (mode_ == 9)
        state.setColorWriteMask(view == 0 ? leftMask : rightMask);
    const Point3<float>& tint = view == 0 ? leftColor : rightColor;
    const Point4<float> color = mode_ == 10 ? Point4<float>{tint.x, tint.y, tint.z, 1.0f}
                                            : Point4<float>{1.0f, 1.0f, 1.0f, 1.0f};
    drawThroughEffect(state, view, color, width, height, false, false);
}

int32_t GRenderMethodStereo::createMasks(GRenderState* state, int32_t count, int32_t patternWidth,
                                         int32_t patternHeight)
{
    releaseMasks();
    if (state == nullptr || patternWidth < 1 || patternHeight < 1)
        return 0;
    count = std::clamp(count, 0, kMaxViews);
    std::vector<uint8_t> pixels(static_cast<size_t>(patternWidth) * patternHeight * 3);
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t y = 0; y < patternHeight; ++y) {
            for (int32_t x = 0; x < patternWidth; ++x) {
                const Point3<float> color = maskColor(mode_, count, i, x, y, leftColor, rightColor);
                uint8_t* pixel = &pixels[(static_cast<size_t>(y) * patternWidth + x) * 3];
                pixel[0] = static_cast<uint8_t>(std::lround(std::clamp(color.x, 0.0f, 1.0f) * 255.0f));
                pixel[1] = static_cast<uint8_t>(std::lround(std::clamp(color.y, 0.0f, 1.0f) * 255.0f));
                pixel[2] = static_cast<uint8_t>(std::lround(std::clamp(color.z, 0.0f, 1.0f) * 255.0f));
            }
        }
        if (state->createTextureFromData(masks_[i], patternWidth, patternHeight, kPixelRGB, 3,
                                         pixels.data(), 0, 0))
            ++made;
    }
    masksMade_ = made;
    maskSize_[0] = patternWidth;
    maskSize_[1] = patternHeight;
    return made;
}

bool GRenderMethodStereo::usesMasks(int32_t mode)
{
    return (mode >= 9 && mode <= 14 && mode != 11) || mode == 17 || mode == 33 || isDisplayViewsMode(mode);
}

void GRenderMethodStereo::maskPatternSize(int32_t mode, int32_t views, int32_t& width, int32_t& height)
{
    width = 1;
    height = 1;
    if (mode == 12 || mode == 14 || mode == 17)
        width = 2;
    else if (mode == 13)
        height = 2;
    else if (mode == 33)
        width = height = 2;
    else if (isDisplayViewsMode(mode))
        width = height = std::clamp(views, 1, kMaxViews);
}

Point3<float> GRenderMethodStereo::maskColor(int32_t mode, int32_t views, int32_t view, int32_t x, int32_t y,
                                             const Point3<float>& left, const Point3<float>& right)
{
    const Point3<float> white{1.0f, 1.0f, 1.0f};
    const Point3<float> black{0.0f, 0.0f, 0.0f};
    const int32_t eye = view & 1;
    switch (mode) {
    case 8:
    case 9: return view == 0 ? Point3<float>{1, 0, 0} : Point3<float>{0, 1, 1};
    case 10: return view == 0 ? left : right;
    case 12:
    case 14: return (x & 1) == eye ? white : black;
    case 13: return (y & 1) == eye ? white : black;
    case 33: return ((x + y) & 1) == eye ? white : black;
    case 17: {
        // The eyes take turns sub-pixel by sub-pixel along a row.
        float channel[3];
        for (int32_t c = 0; c < 3; ++c)
            channel[c] = ((3 * x + c) & 1) == eye ? 1.0f : 0.0f;
        return {channel[0], channel[1], channel[2]};
    }
    default: break;
    }
    if (!isDisplayViewsMode(mode) || views < 1)
        return black;
    // The views run along the sub-pixels of a row, one sub-pixel further on each row down.
    float channel[3];
    for (int32_t c = 0; c < 3; ++c)
        channel[c] = (3 * x + c + y) % views == view ? 1.0f : 0.0f;
    return {channel[0], channel[1], channel[2]};
}

void GRenderMethodStereo::applyMask(GRenderState& state, int32_t index)
{
    if (index < 0 || index >= masksMade_ || view.width < 1 || view.height < 1)
        return;
    const bool depthTest = state.depthTest;
    const bool cullFaces = state.cullFaces;
    const bool blending = state.blending;
    const int32_t source = state.blendSource;
    const int32_t destination = state.blendDestination;
    state.setProjectionMatrix(composeProjection(view.width, view.height, false));
    state.setViewMatrix(Matrix());
    state.loadIdentityWorld();
    state.resetTextureMatrix();
    state.setDepthTest(false);
    state.setCullEnabled(false);
    state.setBlending(true);
    // What is drawn times the mask.
    state.setBlendFunc(kBlendDestinationColor, GRenderState::kBlendZero);
    state.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    state.setTextureUnit(0);
    state.bindTexture(masks_[index]);
    state.setTextureWrap(true, true);
    state.setTexturing(true);
    // The pattern repeats from the top-left pixel: its first row on the view's top row.
    const auto w = static_cast<float>(view.width);
    const auto h = static_cast<float>(view.height);
    state.drawTexturedRect(0.0f, 0.0f, w, h, -1.0f, 0.0f, h / static_cast<float>(maskSize_[1]),
                           w / static_cast<float>(maskSize_[0]), 0.0f);
    GTextureHandle none;
    state.bindTexture(none);
    state.setTexturing(false);
    state.setBlendFunc(source, destination);
    state.setBlending(blending);
    state.setCullEnabled(cullFaces);
    state.setDepthTest(depthTest);
}

void GRenderMethodStereo::releaseMasks()
{
    for (GTextureHandle& mask : masks_)
        mask.release();
    masksMade_ = 0;
}

float GRenderMethodStereo::setUniformScale(float value)
{
    setScale(value, value);
    return value;
}

void GRenderMethodStereo::setScale(float x, float y)
{
    scale_[0] = x;
    scale_[1] = y;
    viewsChanged = true;
    viewTargetsDirty = composeThroughTextures;
}

void GRenderMethodStereo::setWindowOffset(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    windowOffset[0] = left;
    windowOffset[1] = top;
    windowOffset[2] = right;
    windowOffset[3] = bottom;
    viewsChanged = true;
}

void GRenderMethodStereo::setScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    screenRect[0] = left;
    screenRect[1] = top;
    screenRect[2] = right;
    screenRect[3] = bottom;
    viewsChanged = true;
}

bool GRenderMethodStereo::pointToView(const int32_t viewport[4], const Point3<float>& point,
                                      Point3<float>& viewPoint, int32_t& index) const
{
    index = viewOfPoint(viewport, point);
    float x = point.x - static_cast<float>(viewport[0]);
    float y = point.y - static_cast<float>(viewport[1]);
    int32_t width = viewport[2];
    int32_t height = viewport[3];
    if (mode_ == 3 || mode_ == 4 || mode_ == 34) {
        width /= 2;
        if (index == 1)
            x -= static_cast<float>(width);
    } else if (mode_ == 5) {
        height /= 2;
        if (index == 1)
            y -= static_cast<float>(height);
    }
    // A view one pixel wide or high has its pixel at the centre.
    const auto ratio = [](float offset, int32_t extent) {
        return extent > 1 ? offset / static_cast<float>(extent - 1) : 0.5f;
    };
    viewPoint = {2.0f * ratio(x, width) - 1.0f, 2.0f * ratio(y, height) - 1.0f, point.z};
    return width > 0 && height > 0;
}

int32_t GRenderMethodStereo::viewOfPoint(const int32_t viewport[4], const Point3<float>& point) const
{
    switch (mode_) {
    case 3: case 4: case 34: case 36:
        return point.x - static_cast<float>(viewport[0]) >= static_cast<float>(viewport[2] / 2) ? 1 : 0;
    case 5:
        return point.y - static_cast<float>(viewport[1]) >= static_cast<float>(viewport[3] / 2) ? 1 : 0;
    default:
        return -1;
    }
}

int32_t GRenderMethodStereo::passCount()
{
    switch (mode_) {
    case 0: case 15: case 28: case 35: return 1;
    case 1: case 29: case 34: return std::clamp(shaderViews, 1, kMaxViews);
    case 6: return 6;
    case 7: case 26: case 27: return 9;
    case 19: case 25: case 31: return 8;
    case 20: case 21: case 22: case 23: case 24: case 32: return 5;
    default: return 2;
    }
}

void GRenderMethodStereo::saveState(GRenderState& state)
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    state.getViewport(x, y, width, height);
    savedViewport_ = {x, y, width, height};
    savedColorWriteMask_ = state.colorWriteMask;
    savedBlendSource_ = state.blendSource;
    savedBlendDestination_ = state.blendDestination;
    savedBlending_ = state.blending;
    savedEdges_ = state.style(GDrawPass::edges);
    savedVertices_ = state.style(GDrawPass::vertices);
    savedEdgeColor_ = state.color(GDrawPass::edges);
    savedVertexColor_ = state.color(GDrawPass::vertices);
    saved_ = true;
}

void GRenderMethodStereo::restoreState(GRenderState& state)
{
    if (!saved_)
        return;
    state.setColorWriteMask(savedColorWriteMask_);
    state.setBlendFunc(savedBlendSource_, savedBlendDestination_);
    state.setBlending(savedBlending_);
    if (mode_ == 8) {
        state.style(GDrawPass::edges) = savedEdges_;
        state.style(GDrawPass::vertices) = savedVertices_;
        state.color(GDrawPass::edges) = savedEdgeColor_;
        state.color(GDrawPass::vertices) = savedVertexColor_;
    }
    saved_ = false;
}

int32_t GRenderMethodStereo::beginFrame(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return 0;
    saveState(*state);
    // Image plus depth reads its depth back; the stencil interlace needs a stencil.
    if (mode_ == 28 || mode_ == 11)
        bindOwnDepth(*state, mode_ == 28);
    if (mode_ == 11 && stencilPatternDirty) {
        state->setStencilTest(false);
        const GRenderRect& port = savedViewport_;
        const std::vector<uint8_t> pattern = columnPattern(port.width, port.height, kUnpackAlignment);
        // Kept for the next frame only once the device has it.
        if (!pattern.empty() &&
            state->drawStencilPixels(port.x, port.y, port.width, port.height, kUnpackAlignment, pattern.data())) {
            stencilPatternDirty = false;
            stencilMissing = false;
        } else if (!pattern.empty() && !stencilMissing) {
            // Without a stencil the views would cover each other: the left one is drawn alone.
            stencilMissing = true;
            reportWarning(reporter,
                          L"Stereo Mode not supported: SEEREAL needs a stencil buffer; the left view is drawn");
        }
    }
    if (shaderDirty) {
        createCompositionShader(state);
        int32_t patternWidth = 1;
        int32_t patternHeight = 1;
        maskPatternSize(mode_, passCount(), patternWidth, patternHeight);
        // Masks serve the composition; modes drawing straight to the frame leave the texture units alone.
        if (composeThroughTextures && mode_ != 36)
            createMasks(state, passCount(), patternWidth, patternHeight);
        shaderDirty = false;
        viewTargetsDirty = composeThroughTextures;
    }
    if (viewTargetsDirty && composeThroughTextures) {
        releaseViewTargets(kMaxViews);
        createViewTargets(*state, passCount(), savedViewport_.width, savedViewport_.height);
        viewTargetsDirty = false;
    }
    viewsChanged = false;
    return 0;
}

void GRenderMethodStereo::bindOwnDepth(GRenderState& state, bool readable)
{
    const int32_t format = state.ownDepthFormat(readable);
    if (format <= 0)
        return;
    // The depth surface covers the whole target the frame draws into.
    const int32_t width = std::max(state.backBufferWidth, savedViewport_.x + savedViewport_.width);
    const int32_t height = std::max(state.backBufferHeight, savedViewport_.y + savedViewport_.height);
    int32_t madeWidth = 0;
    int32_t madeHeight = 0;
    if (depthTarget_.isEmpty() || !depthTarget_.getTextureSize(madeWidth, madeHeight) || madeWidth < width ||
        madeHeight < height) {
        depthTarget_.release();
        // Four bytes a pixel, held while the surface stands.
        if (!take(depthCharge_, int64_t{width} * height * 4, L"Stereo depth", L"its surface"))
            return;
        GRenderTargetDescription description;
        description.handle = &depthTarget_;
        description.depthFormat = format;
        description.width = width;
        description.height = height;
        if (state.createRenderTarget(description) != 1) {
            depthTarget_.release();
            depthCharge_.release();
            return;
        }
        // A new stencil takes the pattern again.
        stencilPatternDirty = mode_ == 11;
    }
    depthBinding_ = GRenderTargets{};
    depthBinding_.depthTarget = &depthTarget_;
    if (state.setRenderTargets(depthBinding_) > 0 && depthBinding_.depthAttached)
        state.clear(false, true, false, false);
}

int32_t GRenderMethodStereo::beginPass(GglRenderTraversal& traversal, int32_t pass)
{
    viewIndex = pass;
    eye = mode_ == 0 || mode_ == 1 ? 0 : pass + 1;
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return 0;
    const GRenderRect& port = savedViewport_;
    view = port;
    const int32_t w = port.width;
    const int32_t h = port.height;
    switch (mode_) {
    case 2:
        if (previousDrawBuffer_ != 2)
            state->clear(true, true, false, false);
        state->setDrawBuffer(pass + 1);
        previousDrawBuffer_ = pass + 1;
        break;
    case 3:
    case 4: {
        const int32_t half = w / 2;
        const int32_t width = static_cast<int32_t>(static_cast<float>(half) * scale_[0]);
        view.width = width;
        view.x = port.x + (pass == 0 ? 0 : half) + (half - width) / 2;
        break;
    }
    case 5: {
        const int32_t half = h / 2;
        const int32_t height = static_cast<int32_t>(static_cast<float>(half) * scale_[1]);
        view.height = height;
        view.y = port.y + (pass == 0 ? 0 : half) + (half - height) / 2;
        break;
    }
    case 6:
        view = {port.x + (w / 3) * (pass % 3), port.y + (1 - pass / 3) * (h / 2), w / 3, h / 2};
        break;
    case 7:
        view = {port.x + (w / 3) * (pass % 3), port.y + (2 - pass / 3) * (h / 3), w / 3, h / 3};
        break;
    case 8:
        if (pass == 0) {
            state->setColorWriteMask(leftMask);
        } else {
            state->setColorWriteMask(rightMask);
            state->clear(false, true, false, false);
        }
        tintLinesAndPoints(*state, pass == 0 ? leftColor : rightColor);
        break;
    case 11:
        state->setPointSize(std::max(2.0f, state->pointSize));
        state->setStencilTest(true);
        state->setStencilOp(GRenderState::kStencilKeep, GRenderState::kStencilKeep, GRenderState::kStencilKeep);
        state->setStencilFunc(pass == 0 ? kCompareEqual : kCompareNotEqual, 1, 1);
        if (stencilMissing && pass != 0)
            state->setColorWriteMask(0);
        break;
    case 15: {
        const double now = clock ? clock() : 0.0;
        if (now - flipPhase >= flipPeriod) {
            ++flipCounter;
            flipPhase = now - std::fmod(now - flipPhase, flipPeriod);
        }
        eye = (flipCounter & 1) != 0 ? 2 : 1;
        break;
    }
    case 28:
        eye = 0;
        view.width = w / 2;
        break;
    case 36:
        view.width = w / 2;
        view.x = port.x + (pass == 0 ? 0 : w / 2);
        break;
    default:
        if (composeThroughTextures) {
            view.width = static_cast<int32_t>(static_cast<float>(w) * viewScale[0] * scale_[0]);
            view.height = static_cast<int32_t>(static_cast<float>(h) * viewScale[1] * scale_[1]);
        }
        break;
    }
    setStereoFields(traversal);
    if (composeThroughTextures && pass < targetsMade_) {
        boundTargets_ = GRenderTargets{};
        boundTargets_.target = &viewTargets_[pass];
        state->setRenderTargets(boundTargets_);
        int32_t width = view.width;
        int32_t height = view.height;
        viewTargets_[pass].getTextureSize(width, height);
        view = {0, 0, mode_ == 36 ? width / 2 : width, height};
        state->setViewport(view.x, view.y, view.width, view.height);
        state->clear(true, true, false, false);
    } else if (mode_ != 8 && mode_ != 11 && mode_ != 15 && mode_ != 2) {
        state->setViewport(view.x, view.y, view.width, view.height);
        if (composeThroughTextures && pass > 0)
            state->clear(true, true, false, false);
    }
    return 0;
}

void GRenderMethodStereo::tintLinesAndPoints(GRenderState& state, const Point3<float>& tint) const
{
    // Edges and vertices draw in the eye's colour rather than their own, so each shows in its eye alone.
    for (const GDrawPass pass : {GDrawPass::edges, GDrawPass::vertices}) {
        state.style(pass).flags &= ~GRenderModeSettings::kStyleKeepColors;
        Point4<float>& color = state.color(pass);
        color = {tint.x, tint.y, tint.z, color.w};
    }
}

void GRenderMethodStereo::setStereoFields(GglRenderTraversal& traversal) const
{
    auto* render = rtCast<GGvglRenderTraversal>(&traversal);
    if (render == nullptr)
        return;
    int32_t code = viewIndex > 0 ? 2 : 1;
    if (mode_ == 0 || mode_ == 1 || mode_ == 28)
        code = 0;
    else if (mode_ == 34)
        code = viewIndex > 0 ? 1 : 2;
    render->stereoPass = code;
    render->stereoPassCount = const_cast<GRenderMethodStereo*>(this)->passCount();
}

float GRenderMethodStereo::viewOffset(int32_t index, int32_t views) const
{
    if (views <= 1)
        return 0.0f;
    const float n = static_cast<float>(views);
    const float i = static_cast<float>(index);
    if (mode_ == 19)
        return (static_cast<float>(views / 2) - 0.5f - i) / (n - 1.0f);
    float offset = mode_ == 25 || mode_ == 31 ? ((n - 1.0f) * 0.5f - i) / (n - 1.0f)
                                              : (static_cast<float>(views / 2) - i) / (n - 1.0f);
    if (mode_ == 21 || mode_ == 22)
        offset = -offset;
    return offset;
}

int32_t GRenderMethodStereo::setupCamera(GglRenderTraversal& traversal, GCamera& camera)
{
    viewCamera = camera;
    const double width = std::max(1, view.width);
    const double height = std::max(1, view.height);
    double aspect = width / height;
    if (mode_ == 34)
        aspect = width * 0.5 / height;
    else if (mode_ == 28)
        aspect = 2.0 * width / height;
    viewCamera.pixelWidth = mode_ == 34 ? width * 0.5 : width;
    viewCamera.pixelHeight = height;
    viewCamera.pixelAspect = aspect;
    int32_t cameraEye = eye;
    const int32_t views = passCount();
    if (isMultiViewMode(mode_) || mode_ == 19) {
        if (views <= 1) {
            cameraEye = 0;
            viewCamera.stereoFactor = 0.0;
        } else {
            cameraEye = 3;
            viewCamera.stereoFactor = viewOffset(viewIndex, views);
        }
    }
    eye = cameraEye;
    viewCamera.invalidate();
    viewCamera.updateMatrices();
    nearClip = static_cast<float>(viewCamera.nearDistance);
    farClip = static_cast<float>(viewCamera.farDistance);
    focusDistance = (viewCamera.eye - viewCamera.target).length();
    traversal.setViewFrustum(&viewCamera, cameraEye);
    if (traversal.renderState != nullptr)
        traversal.renderState->setCamera(viewCamera, cameraEye);
    return 0;
}

int32_t GRenderMethodStereo::render(GglRenderTraversal& traversal, GvNode& scene)
{
    setStereoFields(traversal);
    return scene.traverse(traversal);
}

int32_t GRenderMethodStereo::endPass(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr || !composeThroughTextures)
        return 0;
    // Without a composition effect each view takes its mask before it is added up.
    if (composesByHand(*state) && usesMasks(mode_))
        applyMask(*state, viewIndex);
    frameHoldsView_ = false;
    if (viewIndex < targetsMade_ && boundTargets_.target != nullptr) {
        state->restoreRenderTargets(boundTargets_);
        boundTargets_ = GRenderTargets{};
    } else if (composesByHand(*state) && !useRenderTargets) {
        copyFrameToView(*state, viewIndex, view.width, view.height);
        frameHoldsView_ = true;
    }
    return 0;
}

int32_t GRenderMethodStereo::endFrame(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return 0;
    state->setViewport(savedViewport_.x, savedViewport_.y, savedViewport_.width, savedViewport_.height);
    if (composeThroughTextures && targetsMade_ > 0) {
        if (composesByHand(*state))
            composeOpenGL(*state, savedViewport_.width, savedViewport_.height);
        else if (compositionEffect_) {
            composeDirect3D(*state, savedViewport_.width, savedViewport_.height);
            dumpViews(*state, traversal);
        }
    }
    restoreState(*state);
    if (mode_ == 2) {
        state->setDrawBuffer(1);
        previousDrawBuffer_ = 1;
    }
    if (mode_ == 11)
        state->setStencilTest(false);
    if (mode_ == 28)
        depthToRightHalf(*state);
    if (depthBinding_.depthAttached)
        state->restoreRenderTargets(depthBinding_);
    depthBinding_ = GRenderTargets{};
    return 0;
}

void GRenderMethodStereo::dumpViews(GRenderState& state, GglRenderTraversal& traversal)
{
    GvTextureServices* services = traversal.browser != nullptr ? traversal.browser->getTextureServices() : nullptr;
    const GString folder = services != nullptr ? services->textureDumpFolder() : GString();
    if (folder.isEmpty() || folder == dumpFailedFolder_)
        return;
    const auto save = [&](GTextureHandle& texture, const wchar_t* pattern, int32_t index) {
        const std::wstring name =
            std::wstring(folder.text()) + L"/" + GString::fromFormat(32, pattern, index).text();
        bool depthWritten = false;
        if (state.deviceTextures().saveTargetImages(texture, name.c_str(), nullptr, depthWritten) != 0 ||
            dumpFailedFolder_ == folder)
            return;
        reportError(traversal.getReporter(), L"Save view %d to \"%s\"", index, name.c_str());
        dumpFailedFolder_ = folder;
    };
    for (int32_t i = 0; i < std::min(targetsMade_, kMaxViews); ++i)
        save(viewTargets_[i], L"view-%d.bmp", i);
    for (int32_t i = 0; i < std::min(masksMade_, kMaxViews); ++i)
        save(masks_[i], L"mask-%d.bmp", i);
}

void GRenderMethodStereo::depthToRightHalf(GRenderState& state)
{
    const GRenderRect& port = savedViewport_;
    const int32_t half = port.width / 2;
    if (half < 1 || port.height < 1)
        return;
    std::vector<float> depths(static_cast<size_t>(half) * static_cast<size_t>(port.height));
    if (!state.readDepth(port.x, port.y, half, port.height, depths.data()))
        return;
    if (autoDepthRange) {
        float low = 1.0f;
        float high = 0.0f;
        for (const float depth : depths) {
            if (depth < 1.0f) {
                low = std::min(low, depth);
                high = std::max(high, depth);
            }
        }
        minDepth = low;
        maxDepth = high;
        depthRangeValid = high > low;
    }
    for (float& depth : depths)
        depth = depthToDisplay(depth);
    state.drawLuminancePixels(port.x + half, port.y, half, port.height, depths.data());
    // The header goes into the blue channel of the top row only.
    const std::vector<float> header = depthHeaderRow();
    const uint32_t colorMask = state.colorWriteMask;
    state.setColorWriteMask(4);
    state.drawLuminancePixels(port.x, port.y + port.height - 1,
                              std::min(static_cast<int32_t>(header.size()), port.width), 1, header.data());
    state.setColorWriteMask(colorMask);
}

std::vector<float> GRenderMethodStereo::depthHeaderRow()
{
    // Header id, content type (image and depth), depth factor, depth offset, factor select, reserved, then
    // their CRC-32 from its high byte; each bit from the high one on the even pixels, the odd ones 0.
    uint8_t bytes[14] = {0xF1, 0x01, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes, 10);
    for (int32_t i = 0; i < 4; ++i)
        bytes[10 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    std::vector<float> row(sizeof bytes * 16, 0.0f);
    for (size_t bit = 0; bit < sizeof bytes * 8; ++bit)
        row[bit * 2] = (bytes[bit / 8] >> (7 - bit % 8) & 1) != 0 ? 1.0f : 0.0f;
    return row;
}

int32_t GRenderMethodStereo::viewChanged(int32_t, const GCamera*)
{
    viewsChanged = true;
    return 0;
}

int32_t GRenderMethodStereo::optionChanged(const wchar_t*, const wchar_t*)
{
    return view.width;
}

bool GRenderMethodStereo::isEnabled(GRenderState*)
{
    return false;
}

int32_t GRenderMethodStereo::resize(GRenderState*)
{
    // The interlace pattern covers the window it was drawn for.
    stencilPatternDirty = mode_ == 11;
    viewTargetsDirty = composeThroughTextures;
    viewsChanged = true;
    return 1;
}

int32_t GRenderMethodStereo::releaseDeviceObjects(GRenderState*)
{
    releaseViewTargets(kMaxViews);
    releaseMasks();
    releaseCompositionShader();
    shaderDirty = true;
    viewTargetsDirty = composeThroughTextures;
    return 0;
}

int32_t GRenderMethodStereo::onDeviceLost(GRenderState* renderState)
{
    return releaseDeviceObjects(renderState);
}

int32_t GRenderMethodStereo::onDeviceRestored(GRenderState*)
{
    stencilPatternDirty = mode_ == 11;
    shaderDirty = true;
    viewTargetsDirty = composeThroughTextures;
    return 0;
}

bool GRenderMethodStereo::isSceneMapParameter(const char* name) const
{
    return name != nullptr && (std::strcmp(name, "SceneLeftMap") == 0 || std::strcmp(name, "SceneRightMap") == 0 ||
                               std::strcmp(name, "SceneMap") == 0);
}

float GRenderMethodStereo::depthToDisplay(float depth)
{
    return 0.5f - (1.0f - 7.655192f / (depth - 0.467481f + 7.655192f)) * 7.6877255f;
}

std::vector<uint8_t> GRenderMethodStereo::columnPattern(int32_t width, int32_t height, int32_t alignment)
{
    if (width < 1 || height < 1)
        return {};
    alignment = std::max(1, alignment);
    const int32_t row = (width + alignment - 1) / alignment * alignment;
    std::vector<uint8_t> pattern(static_cast<size_t>(row) * height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pattern[static_cast<size_t>(y) * row + x] = static_cast<uint8_t>(x & 1);
    return pattern;
}
