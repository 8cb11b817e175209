#include "traversal/GRenderMethodAntiAlias.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "base/GBoolText.h"
#include "base/GCodeTable.h"
#include "media/image/GImageBuffer.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GRenderMethodAntiAlias, GRenderMethodStereo)

namespace {

int32_t roundedCount(float factor)
{
    return std::isfinite(factor) ? static_cast<int32_t>(std::lround(std::clamp(factor, -1e6f, 1e6f))) : 0;
}

}  // namespace

GRenderMethodAntiAlias::GRenderMethodAntiAlias()
{
    std::fill(std::begin(blendColors), std::end(blendColors), Point4<float>{0.0f, 0.0f, 0.0f, 1.0f});
    blendColors[0] = {1.0f, 1.0f, 1.0f, 1.0f};
    useRenderTargets = true;
    setMode(nullptr, kMode);
    shaderDirty = true;
}

GRenderMethodAntiAlias::Grid GRenderMethodAntiAlias::grid() const
{
    Grid cells{std::clamp(roundedCount(resolution[0]), 1, kMaxViews),
               std::clamp(roundedCount(resolution[1]), 1, kMaxViews)};
    // One view target per sub-pass: a finer grid than the targets hold loses cells on its longer side.
    while (cells.across * cells.down > kMaxViews) {
        if (cells.across >= cells.down)
            --cells.across;
        else
            --cells.down;
    }
    return cells;
}

int32_t GRenderMethodAntiAlias::createMasks(GRenderState*, int32_t, int32_t, int32_t)
{
    const Grid cells = grid();
    subPasses = cells.across * cells.down;
    const float weight = 1.0f / static_cast<float>(subPasses);
    for (int32_t i = 0; i < subPasses; ++i)
        blendColors[i] = {weight, weight, weight, 1.0f};
    shaderViews = subPasses;
    return subPasses;
}

bool GRenderMethodAntiAlias::beginSubPass(GRenderState& state, int32_t index)
{
    if (index < 0 || index >= kMaxViews)
        return false;
    if (index == 0) {
        state.setClearColor({0.0f, 0.0f, 0.0f, 1.0f});
        state.clear(true, false, false, false);
    }
    state.setBlending(true);
    state.setBlendFunc(GRenderState::kBlendOne, GRenderState::kBlendOne);
    return true;
}

void GRenderMethodAntiAlias::drawViewOpenGL(GRenderState& state, int32_t index, int32_t width, int32_t height)
{
    if (!beginSubPass(state, index))
        return;
    const Point4<float>& weight = blendColors[index];
    state.setColor(weight.x, weight.y, weight.z, weight.w);
    state.bindTexture(viewTargets_[index]);
    state.setTexturing(true);
    const float u0 = flipX ? 1.0f : 0.0f;
    const float v0 = flipY ? 1.0f : 0.0f;
    state.drawTexturedRect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), -1.0f, u0, v0,
                           1.0f - u0, 1.0f - v0);
}

void GRenderMethodAntiAlias::drawViewDirect3D(GRenderState& state, int32_t index, int32_t width, int32_t height)
{
    if (!beginSubPass(state, index))
        return;
    drawThroughEffect(state, index, blendColors[index], width, height, flipX, flipY);
}

int32_t GRenderMethodAntiAlias::setupCamera(GglRenderTraversal& traversal, GCamera& camera)
{
    viewCamera = camera;
    const int32_t width = std::max(1, view.width);
    const int32_t height = std::max(1, view.height);
    viewCamera.pixelWidth = width;
    viewCamera.pixelHeight = height;
    viewCamera.pixelAspect = static_cast<double>(width) / height;
    viewCamera.invalidate();
    viewCamera.updateMatrices();
    // Sub-pass i samples cell (i mod columns, i div columns) of each pixel's grid.
    const Grid cells = grid();
    const int32_t across = cells.across;
    const int32_t down = std::max(1, (subPasses + across - 1) / across);
    const double fx = ((viewIndex % across) + 0.5) / across - 0.5;
    const double fy = ((viewIndex / across) + 0.5) / down - 0.5;
    viewCamera.windowOffsetX += fx * viewCamera.effectiveWidth / width;
    viewCamera.windowOffsetY += fy * viewCamera.effectiveHeight / height;
    eye = 0;
    traversal.setViewFrustum(&viewCamera, 0);
    if (traversal.renderState != nullptr)
        traversal.renderState->setCamera(viewCamera, 0);
    return 0;
}

bool GRenderMethodAntiAlias::setOption(const wchar_t* name, const wchar_t* value)
{
    if (name == nullptr || value == nullptr)
        return false;
    const std::wstring option(name);
    if (option == L"blendFactor") {
        int32_t index = -1;
        Point4<float> color{};
        if (std::swscanf(value, L"%d %f %f %f %f", &index, &color.x, &color.y, &color.z, &color.w) != 5 ||
            index < 0 || index >= kBlendColors)
            return false;
        blendColors[index] = color;
        return true;
    }
    if (option == L"flipx" || option == L"flipy") {
        (option == L"flipx" ? flipX : flipY) = parseBoolText(value);
        return true;
    }
    if (option == L"format") {
        targetFormat = codeTableFind(pixelFormatNames, value);
        viewTargetsDirty = true;
        return true;
    }
    if (option == L"pathes") {
        int32_t count = 0;
        // The view targets hold at most kMaxViews sub-passes.
        if (std::swscanf(value, L"%d", &count) != 1 || count < 1 || count > kMaxViews)
            return false;
        subPasses = count;
        shaderViews = count;
        viewTargetsDirty = true;
        return true;
    }
    if (option == L"resolution") {
        float x = 0.0f;
        float y = 0.0f;
        if (std::swscanf(value, L"%f %f", &x, &y) != 2)
            return false;
        resolution[0] = x;
        resolution[1] = y;
        createMasks(nullptr, 0, 1, 1);
        shaderDirty = true;
        viewTargetsDirty = true;
        return true;
    }
    return false;
}
