#include "nodes/lighting/TextureBlurrContext.h"

#include <algorithm>
#include <memory>
#include <string>

#include "io/GFile.h"
#include "io/GReporter.h"
#include "io/GTextEncoding.h"
#include "traversal/GBlurKernel.h"
#include "traversal/GEffect.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GTexture.h"

namespace {

// The render state's values a blur changes and puts back.
class BlurStateScope {
public:
    explicit BlurStateScope(GRenderState& state)
        : state_(state), fillMode_(state.fillMode), clearColor_(state.clearColor), states_(state)
    {
        state.setColorWriteMask(15);
        for (const int32_t unit : {1, 0}) {
            state.setTextureUnit(unit);
            state.resetTextureMatrix();
        }
        state.setAlphaTest(false);
        state.setColor(1.0f, 1.0f, 1.0f, 1.0f);
        state.setClearColor({0.0f, 0.0f, 0.0f, 1.0f});
        state.setCulling(false, false);
        state.setFillMode(GRenderState::kFillSolid);
        state.setClipPlaneMask(0);
        state.setScissorTest(false);
    }
    ~BlurStateScope()
    {
        state_.setFillMode(fillMode_);
        state_.setClearColor(clearColor_);
    }
    BlurStateScope(const BlurStateScope&) = delete;
    BlurStateScope& operator=(const BlurStateScope&) = delete;

private:
    GRenderState& state_;
    int32_t fillMode_;
    Point4<float> clearColor_;
    GBlurPassStates states_;
};

// Most samples an effect's arrays may ask for.
constexpr int32_t kMaxSamples = 63;

// x 0 .. width and y 0 .. height onto -1 .. 1, depth near .. 100 onto 0 .. 1.
Matrix pixelProjection(float width, float height, float kNear)
{
    constexpr float kFar = 100.0f;
    Matrix m;
    m(0, 0) = 2.0f / width;
    m(1, 1) = 2.0f / height;
    m(2, 2) = 1.0f / (kFar - kNear);
    m(3, 0) = -1.0f;
    m(3, 1) = -1.0f;
    m(3, 2) = -kNear / (kFar - kNear);
    m.kind = Matrix::kGeneral;
    return m;
}

}  // namespace

TextureBlurrContext::~TextureBlurrContext()
{
    refRelease(program);
    dropEffect();
}

void TextureBlurrContext::dropEffect()
{
    if (!effect)
        return;
    effect->onLostDevice();
    if (effectState_ != nullptr)
        effectState_->effects().unregisterEffect(*effect);
    effect.reset();
    effectState_ = nullptr;
}

void TextureBlurrContext::dropTargets(GRenderState& renderState)
{
    renderState.releaseTexture(target);
    renderState.releaseTexture(spareTarget);
}

GString TextureBlurrContext::readShader(const wchar_t* extension)
{
    const std::wstring path = std::wstring(basePath.text()) + extension;
    std::unique_ptr<uint8_t[]> bytes;
    int64_t count = 0;
    const HRESULT result = readWholeFile(path.c_str(), bytes, count);
    if (FAILED(result)) {
        reportError(reporter, L"Failed to read shader : '%s' (0x%X) ", basePath.text(),
                    static_cast<unsigned>(result));
        return GString();
    }
    const std::string text(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(count));
    return utf8ToWide(text.c_str());
}

int32_t TextureBlurrContext::createGL(GRenderState& renderState, int32_t width, int32_t height)
{
    dropTargets(renderState);
    if (const int32_t made = renderState.createBlurTarget(target, width, height, colorFormat, depthFormat); made < 0)
        return made;
    sampleCount = 7;
    const GString vertexText = readShader(L".vert");
    const GString fragmentText = readShader(L".frag");
    const std::wstring vertexName = std::wstring(basePath.text()) + L".vert";
    const std::wstring fragmentName = std::wstring(basePath.text()) + L".frag";
    GShader* stages[2] = {};
    int32_t stageCount = 0;
    if (!vertexText.isEmpty())
        stages[stageCount] = renderState.createVertexShader(vertexText.text(), vertexName.c_str(), reporter);
    stageCount += stages[stageCount] != nullptr ? 1 : 0;
    if (!fragmentText.isEmpty())
        stages[stageCount] = renderState.createFragmentShader(fragmentText.text(), fragmentName.c_str(), reporter);
    stageCount += stages[stageCount] != nullptr ? 1 : 0;
    GShader* linked = renderState.createLinkedProgram(stages, stageCount, vertexName.c_str(), reporter);
    refAssign(program, linked);
    GShaderParameters* parameters = renderState.programParameters(program);
    if (program == nullptr || program->hasFailed() || parameters == nullptr) {
        refRelease(program);
        valid = false;
        return -1;
    }
    parameters->getParameterLocation(L"SampleWeights", weightsLocation);
    parameters->getParameterLocation(L"SampleOffsets", offsetsLocation);
    parameters->getParameterLocation(L"TextureSampler", samplerLocation);
    return 1;
}

int32_t TextureBlurrContext::createD3D9(GRenderState& renderState, int32_t width, int32_t height)
{
    dropTargets(renderState);
    if (const int32_t made = renderState.createBlurTarget(target, width, height, colorFormat, depthFormat); made < 0)
        return made;
    dropEffect();
    const std::wstring path = std::wstring(basePath.text()) + L".fx";
    effect = renderState.effects().loadEffect(path.c_str(), reporter);
    if (!effect) {
        valid = false;
        return -1;
    }
    renderState.effects().registerEffect(*effect);
    effectState_ = &renderState;
    effect->findParameter(L"SampleWeights", weightsLocation);
    if (effect->findParameter(L"SampleOffsets", offsetsLocation)) {
        // The offsets array's length sets the kernel's; within bounds, as the file is outside input.
        if (const int32_t elements = effect->elementCount(offsetsLocation); elements > 0)
            sampleCount = std::min(elements, kMaxSamples);
    }
    return 1;
}

int32_t TextureBlurrContext::create(GRenderState& renderState, int32_t width, int32_t height)
{
    if (renderState.runsShaderLanguage(L"GLSL"))
        return createGL(renderState, width, height);
    if (renderState.runsShaderLanguage(L"FX"))
        return createD3D9(renderState, width, height);
    return -1;
}

void TextureBlurrContext::releaseGL(GRenderState& renderState)
{
    dropTargets(renderState);
    refRelease(program);
}

void TextureBlurrContext::releaseD3D9(GRenderState& renderState)
{
    dropTargets(renderState);
    dropEffect();
}

void TextureBlurrContext::computeKernel(float dx, float dy)
{
    computeBlurKernel(sampleCount, dx, dy, weights, offsets);
    if (effect) {
        effect->setFloatArray(weightsLocation, weights.data(), sampleCount);
        effect->setFloatArray(offsetsLocation, offsets.data(), 2 * sampleCount);
    }
}

int32_t TextureBlurrContext::blur(GRenderState& renderState, GTextureHandle& map, float factor)
{
    if (renderState.runsShaderLanguage(L"GLSL")) {
        if (!valid || program == nullptr || !program->isValid() || program->hasFailed())
            return -1;
        return blurPasses(renderState, map, factor, false);
    }
    if (renderState.runsShaderLanguage(L"FX")) {
        if (!valid || !effect)
            return -1;
        return blurPasses(renderState, map, factor, true);
    }
    return -1;
}

void TextureBlurrContext::drawPass(GRenderState& renderState, GTextureHandle& source, int32_t mapWidth,
                                   int32_t mapHeight)
{
    bindBlurSource(renderState, source);
    if (GShaderParameters* parameters = renderState.programParameters(program)) {
        parameters->setFloatArray(weightsLocation, weights.data(), sampleCount);
        parameters->setVector2Array(offsetsLocation, offsets.data(), sampleCount);
        parameters->setInt(samplerLocation, 0);
    }
    renderState.drawTexturedRect(0.0f, 0.0f, static_cast<float>(mapWidth), static_cast<float>(mapHeight), 1.0f,
                                 0.0f, 0.0f, 1.0f, 1.0f);
}

void TextureBlurrContext::drawEffectPass(GRenderState& renderState, GTextureHandle& source, int32_t mapWidth,
                                         int32_t mapHeight)
{
    bindBlurSource(renderState, source);
    const auto w = static_cast<float>(mapWidth);
    const auto h = static_cast<float>(mapHeight);
    const int32_t passes = effect->begin();
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (!effect->beginPass(pass))
            continue;
        // Texel centres on pixel centres, as Direct3D places them.
        renderState.drawTexturedRect(-0.5f, -0.5f, w - 0.5f, h - 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        effect->endPass();
    }
    effect->end();
}

int32_t TextureBlurrContext::blurPasses(GRenderState& renderState, GTextureHandle& map, float factor,
                                        bool effectPasses)
{
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    int32_t width = 0;
    int32_t height = 0;
    if (!map.getTextureSize(mapWidth, mapHeight) || !target.getTextureSize(width, height) || width < 1 ||
        height < 1 || mapWidth < 1 || mapHeight < 1)
        return -1;
    viewport[0] = 0;
    viewport[1] = 0;
    viewport[2] = width;
    viewport[3] = height;
    // Effects step by the map's texels, programs by the target's.
    const auto stepWidth = static_cast<float>(effectPasses ? mapWidth : width);
    const auto stepHeight = static_cast<float>(effectPasses ? mapHeight : height);
    const auto pass = [&](GTextureHandle& source) {
        if (effectPasses)
            drawEffectPass(renderState, source, mapWidth, mapHeight);
        else
            drawPass(renderState, source, mapWidth, mapHeight);
    };

    GRenderTargets intoTarget;
    intoTarget.target = &target;
    if (renderState.setRenderTargets(intoTarget) <= 0)
        return -1;
    renderState.setViewport(0, 0, width, height);
    {
        const BlurStateScope scope(renderState);
        renderState.clear(true, false, false, false);
        renderState.setProjectionMatrix(pixelProjection(static_cast<float>(mapWidth), static_cast<float>(mapHeight),
                                                        effectPasses ? 0.1f : 0.01f));
        renderState.setViewMatrix(Matrix());
        renderState.loadIdentityWorld();
        if (!effectPasses)
            renderState.useLinkedProgram(program);

        computeKernel(factor / stepWidth, 0.0f);
        pass(map);
        renderState.restoreRenderTargets(intoTarget);

        GRenderTargets intoMap;
        intoMap.target = &map;
        if (renderState.setRenderTargets(intoMap) > 0) {
            computeKernel(0.0f, factor / stepHeight);
            pass(target);
            renderState.restoreRenderTargets(intoMap);
        }
        if (!effectPasses)
            renderState.useLinkedProgram(nullptr);
        renderState.setTextureUnit(0);
        renderState.setTexturing(false);
        renderState.resetTextureStage();
        renderState.unbindTexture();
    }
    return 1;
}
