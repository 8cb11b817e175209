#pragma once

// The small records that pass through the render state's interface. Records that belong to the back ends
// or to other subsystems (camera, image buffers, vertex arrays, texture stages, render targets, device
// surfaces, the 2D renderer) are only declared here.

#include <cstdint>

class GCamera;
class GFvfVertexArray;
class GImageBuffer;
class GRefCnt;
class GRenderer2D;
struct GDeviceSurface;
struct GRenderTargetDescription;
struct GRenderTargets;
struct GTextureDescription;
struct GTextureStageRecord;

// An image held as a grid of textures: the image's size, the largest tile's and the tiles across and down.
struct GTextureTiling {
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t across = 0;
    int32_t down = 0;
};

struct GRenderRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const GRenderRect&) const = default;
};

// Slots for a light or material object that the back end creates on first use and keeps counted; the
// holder gives it back with releaseLight or when the back end resets its materials.
struct GLightHandle {
    GRefCnt* object = nullptr;
};

struct GMaterialHandle {
    GRefCnt* object = nullptr;
};

// What the device allows for textures. Sizes of 0 are not known yet (no limit).
struct GTextureCaps {
    static constexpr uint32_t kPowerOfTwo = 0x1;  // sizes must be powers of two

    uint32_t flags = 0;
    int32_t limitWidth = 0;  // the current limit, at most the maximum
    int32_t limitHeight = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    int32_t minWidth = 1;
    int32_t minHeight = 1;
};

struct GPixelFormatDescription {
    int32_t bitCount = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
};

// Primitive types of drawArrays and drawIndexed (the Direct3D 9 numbers).
enum GPrimitiveType : int32_t {
    kPrimitivePoints = 1,
    kPrimitiveLineList = 2,
    kPrimitiveLineStrip = 3,
    kPrimitiveTriangleList = 4,
    kPrimitiveTriangleStrip = 5,
    kPrimitiveTriangleFan = 6,
};
