#pragma once

// The records of render-to-texture: what createRenderTarget makes, and what beginning and ending a render
// into a texture save and restore.

#include <cstdint>

class GTextureHandle;

struct GRenderTargetDescription {
    static constexpr int32_t kKindRectangle = 2;
    static constexpr int32_t kKindDepth = 4;
    static constexpr int32_t kKindCube = 5;

    GTextureHandle* handle = nullptr;
    int32_t kind = 3;
    int32_t colorFormat = 0;
    int32_t depthFormat = 0;
    // Below 1: the render size.
    int32_t width = 0;
    int32_t height = 0;
    uint32_t flags = 0;
};

struct GRenderTargets {
    static constexpr int32_t kMaxColorTargets = 8;

    GTextureHandle* target = nullptr;
    // Colour targets drawn together with target, in draw-buffer order after it, and a depth target; the
    // device takes what it can (renderTargetLimit) and says so in attachedColorTargets and depthAttached.
    // Without target, a device that can swaps in only the depth target's depth surface.
    GTextureHandle* moreTargets[kMaxColorTargets - 1] = {};
    int32_t moreTargetCount = 0;
    GTextureHandle* depthTarget = nullptr;
    int32_t attachedColorTargets = 0;
    bool depthAttached = false;
    // The framebuffer bound before the render (framebuffer targets).
    uint32_t savedFramebuffer = 0;
    // The device and rendering contexts current before the render (pixel-buffer targets).
    void* savedDeviceContext = nullptr;
    void* savedRenderContext = nullptr;
};

// A texture name made elsewhere, to be wrapped into a texture of the render state.
struct GTextureDescription {
    GTextureHandle* handle = nullptr;
    uint32_t name = 0;
    uint32_t target = 0;
    uint32_t flags = 0;
};
