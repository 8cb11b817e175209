#pragma once

// A separable Gaussian blur of a shadow map: a horizontal pass from the map into a render target of its
// own, then a vertical pass back into the map, through a shader program read from basePath + ".vert" and
// ".frag" that sums "TextureSampler" at "SampleOffsets" weighted by "SampleWeights", or where the render
// state runs effects through the effect basePath + ".fx" with the same two arrays.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/GString.h"
#include "traversal/GTextureHandle.h"

class GEffect;
class GRenderState;
class GReporter;
class GShader;

class TextureBlurrContext {
public:
    static constexpr int32_t kDefaultColorFormat = 21;  // A8R8G8B8

    TextureBlurrContext() = default;
    virtual ~TextureBlurrContext();
    TextureBlurrContext(const TextureBlurrContext&) = delete;
    TextureBlurrContext& operator=(const TextureBlurrContext&) = delete;

    // The target and the GLSL program; 1, or a negative code.
    virtual int32_t createGL(GRenderState& renderState, int32_t width, int32_t height);
    // The target and the effect, registered with the state; 1, a negative code, or -1 with valid cleared
    // when the effect does not load. The state outlives the context.
    virtual int32_t createD3D9(GRenderState& renderState, int32_t width, int32_t height);
    // By the shading language the state runs: GLSL createGL, FX effects createD3D9; -1 for neither.
    virtual int32_t create(GRenderState& renderState, int32_t width, int32_t height);
    // Blurs the map with steps of factor texels; 1, or -1 when the context is not usable.
    virtual int32_t blur(GRenderState& renderState, GTextureHandle& map, float factor);
    virtual void releaseGL(GRenderState& renderState);
    virtual void releaseD3D9(GRenderState& renderState);

    // weights: a centre sample and pairs at distances 1, 2, 3 ..., normalised; offsets (dx, dy) times
    // 0, then +-1.5, +-3.5, +-5.5 ...; uploaded to the effect when there is one.
    void computeKernel(float dx, float dy);

    int32_t colorFormat = kDefaultColorFormat;
    int32_t depthFormat = 0;
    GTextureHandle target;
    GTextureHandle spareTarget;
    int32_t viewport[4] = {0, 0, 0, 0};
    bool valid = true;
    GString basePath;
    // Where file errors go; the owner sets it (not owned).
    GReporter* reporter = nullptr;
    GShader* program = nullptr;  // counted
    std::unique_ptr<GEffect> effect;
    int32_t sampleCount = 7;
    int32_t offsetsLocation = 0;
    int32_t weightsLocation = 0;
    int32_t samplerLocation = -1;
    std::vector<float> weights;
    std::vector<float> offsets;

private:
    // Both passes: map into target with steps of factor / stepWidth, then target into map with factor /
    // stepHeight (sizes of the target, or of the map for effects); -1 when a size or the target is missing.
    int32_t blurPasses(GRenderState& renderState, GTextureHandle& map, float factor, bool effectPasses);
    // One pass: the source bound on unit 0, the kernel uploaded, the map-sized quad drawn.
    void drawPass(GRenderState& renderState, GTextureHandle& source, int32_t mapWidth, int32_t mapHeight);
    // One pass through every pass of the effect's technique.
    void drawEffectPass(GRenderState& renderState, GTextureHandle& source, int32_t mapWidth, int32_t mapHeight);
    void dropEffect();
    void dropTargets(GRenderState& renderState);
    // The shader text of basePath + extension; empty, after a message, when it cannot be read.
    GString readShader(const wchar_t* extension);

    GRenderState* effectState_ = nullptr;
};
