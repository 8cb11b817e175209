/*
 * Computes the weights and sample offsets of a blur pass and prepares the render state for it. The
 * kernel is sampled and summed in double, then divided by that sum, so the blur neither brightens
 * nor darkens the image. The state guard copies five switches before turning them off and writes
 * the copies back on destruction, so it has to outlive the passes it covers.
 */
#include "traversal/GBlurKernel.h"

#include <cmath>

#include "traversal/GRenderState.h"
#include "traversal/GTextureParams.h"

namespace {

constexpr double kSqrtEightPi = 5.0132565;

double gaussian(double distance)
{
    return std::exp(-distance * distance / 32.0) / kSqrtEightPi;
}

}  // namespace

void computeBlurKernel(int32_t count, float dx, float dy, std::vector<float>& weights, std::vector<float>& offsets)
{
    const auto n = static_cast<size_t>(count > 0 ? count : 0);
    weights.assign(n, 0.0f);
    offsets.assign(2 * n, 0.0f);
    if (n == 0)
        return;
    double sum = gaussian(0.0);
    weights[0] = static_cast<float>(sum);
    // Entries are filled in pairs, so an even count leaves the last weight and its offsets at
    // zero: with 4, entries 1 and 2 are set and entry 3 stays 0.
    for (size_t k = 0; 2 * k + 2 < n; ++k) {
        const auto g = static_cast<float>(gaussian(static_cast<double>(k + 1)));
        const float step = 2.0f * static_cast<float>(k) + 1.5f;
        weights[2 * k + 1] = g;
        weights[2 * k + 2] = g;
        offsets[2 * (2 * k + 1)] = step * dx;
        offsets[2 * (2 * k + 1) + 1] = step * dy;
        offsets[2 * (2 * k + 2)] = -step * dx;
        offsets[2 * (2 * k + 2) + 1] = -step * dy;
        sum += 2.0 * g;
    }
    // For count 3 the raw ratios 1, 0.969, 0.969 become about 0.340, 0.330, 0.330.
    for (float& weight : weights)
        weight = static_cast<float>(weight / sum);
}

void bindBlurSource(GRenderState& renderState, GTextureHandle& source)
{
    // The source's own sampler: the render state's filter setting would rebind and refilter every texture.
    GTextureParams sampler;
    sampler.addressU = sampler.addressV = sampler.addressW = GTextureParams::kAddressClamp;
    sampler.magFilter = GTextureParams::kFilterLinear;
    sampler.minFilter = GTextureParams::kFilterPoint;
    sampler.mipFilter = GTextureParams::kFilterNone;
    sampler.maxAnisotropy = 1.0f;
    renderState.setTextureUnit(0);
    renderState.bindTexture(source);
    renderState.applyTextureParams(source, sampler);
    renderState.setTexturing(true);
}

// The initialisers read the old switches before the body changes them.
GBlurPassStates::GBlurPassStates(GRenderState& state)
    : state_(state), lighting_(state.lighting), fog_(state.fog), depthTest_(state.depthTest),
      depthWrite_(state.depthWrite), blending_(state.blending)
{
    state.setLighting(false);
    state.setFog(false);
    state.setDepthTest(false);
    state.setDepthWrite(false);
    state.setBlending(false);
}

GBlurPassStates::~GBlurPassStates()
{
    state_.setLighting(lighting_);
    state_.setFog(fog_);
    state_.setDepthTest(depthTest_);
    state_.setDepthWrite(depthWrite_);
    state_.setBlending(blending_);
}
