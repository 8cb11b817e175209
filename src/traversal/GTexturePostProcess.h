#pragma once
// A two-pass Gaussian blur of a movie frame through an effect: a horizontal pass from the input texture into
// the first render target, then a vertical pass into the second, which is the output. Runs only where the
// render state loads effects; elsewhere initialise clears the ready flag and process answers -1.
// The render state given to initialise outlives the post-process.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/GString.h"
#include "traversal/GEffect.h"
#include "traversal/GTextureHandle.h"

class GRenderState;
class GReporter;

class GTexturePostProcess {
public:
    static constexpr int32_t kSampleCount = 7;

    GTexturePostProcess() = default;
    virtual ~GTexturePostProcess();
    GTexturePostProcess(const GTexturePostProcess&) = delete;
    GTexturePostProcess& operator=(const GTexturePostProcess&) = delete;

    // A new input texture, the two width x height targets (colorFormat, depthFormat) and the effect of
    // effectFile: 1, the failing target creation's code, or -1 with ready cleared.
    virtual int32_t initialise(GRenderState& renderState, int32_t colorFormat, int32_t depthFormat);
    // The textures and the effect go (the effect told of device loss first).
    virtual void release();
    // Before a device reset: the targets go and the effect drops its device objects; the effect stays.
    virtual void releaseDeviceObjects();
    // 1 when secondTarget holds input blurred; -1 when not ready. The render target, viewport, changed states
    // and matrices are as they were afterwards.
    int32_t process(GRenderState& renderState, GTextureHandle& input);
    // The kernel for a direction in texture coordinates into weights (sampleCount) and offsets (pairs).
    void computeWeights(float dx, float dy);

    int32_t width = 0;
    int32_t height = 0;
    GTextureHandle inputTexture;
    GTextureHandle firstTarget;
    GTextureHandle secondTarget;
    GString effectFile;
    GReporter* reporter = nullptr;
    std::unique_ptr<GEffect> effect;
    bool ready = true;
    int32_t viewport[4] = {0, 0, 0, 0};
    int32_t sampleCount = kSampleCount;
    int32_t weightsHandle = 0;
    int32_t offsetsHandle = 0;
    std::vector<float> weights;
    std::vector<float> offsets;

private:
    // One pass of every effect pass into target, source bound, drawing the source's texture coordinates 0 ..
    // usedU and 0 .. usedV; true when the target could be set.
    bool drawPass(GRenderState& renderState, GTextureHandle& target, GTextureHandle& source, float inputWidth,
                  float inputHeight, float usedU, float usedV);
    void dropEffect();

    GRenderState* renderState_ = nullptr;
};
