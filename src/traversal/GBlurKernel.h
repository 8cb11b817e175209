#pragma once
// The separable Gaussian kernel that the blur passes upload: shadow-map blur and the movie post-process.

#include <cstdint>
#include <vector>

class GRenderState;
class GTextureHandle;

// Switches lighting, fog, depth testing and writing and blending off for a blur's passes, and puts them back
// when it goes.
class GBlurPassStates {
public:
    explicit GBlurPassStates(GRenderState& state);
    ~GBlurPassStates();
    GBlurPassStates(const GBlurPassStates&) = delete;
    GBlurPassStates& operator=(const GBlurPassStates&) = delete;

private:
    GRenderState& state_;
    bool lighting_;
    bool fog_;
    bool depthTest_;
    bool depthWrite_;
    bool blending_;
};

// count weights, normalised to sum 1: the centre, then pairs at distances 1, 2, 3 ... (exp(-k^2 / 32)); the
// offsets are (x, y) pairs: 0, then +-1.5, +-3.5, +-5.5 ... times (dx, dy).
void computeBlurKernel(int32_t count, float dx, float dy, std::vector<float>& weights, std::vector<float>& offsets);

// Binds a blur pass's source on unit 0 with its own sampler: clamped, magnified linearly, minified by point,
// no mip levels.
void bindBlurSource(GRenderState& renderState, GTextureHandle& source);
