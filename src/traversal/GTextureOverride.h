#pragma once

// What takes the textures of unit 0 in place of the render state while it is installed on a render
// traversal (an effect that binds textures itself). Empty by default: textures then bind on the render
// state.

#include <cstdint>

#include "base/Matrix.h"

class GRenderState;
class GTextureHandle;
struct GTextureStageRecord;

class GTextureOverride {
public:
    // A null handle: the shape has no texture.
    virtual void setTexture(GRenderState& state, int32_t argument, GTextureHandle* handle) = 0;
    virtual void setWrap(GRenderState& state, int32_t argument, bool repeatS, bool repeatT) = 0;
    virtual void setTextureMatrix(int32_t matrixTarget, const Matrix& matrix) = 0;
    // A multi-texture's stage records, when the traversal's stage request is set.
    virtual void setStages(int32_t request, GTextureStageRecord* const* records, int32_t count) = 0;

protected:
    GTextureOverride() = default;
    ~GTextureOverride() = default;
    GTextureOverride(const GTextureOverride&) = default;
    GTextureOverride& operator=(const GTextureOverride&) = default;
};

// The render traversal's override slot: the object, its texture-unit argument, its matrix target, and
// the stage-request value a multi-texture hands its records with.
struct GTextureOverrideRecord {
    GTextureOverride* object = nullptr;  // not owned
    int32_t argument = 0;
    int32_t matrixTarget = 0;
    int32_t stageRequest = 0;
};
