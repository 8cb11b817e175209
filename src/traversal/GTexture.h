#pragma once

// The device texture both back ends derive from. A back end creates it (not valid, flag kInvalid), links
// it into its texture list and gives it a device resource; texture handles hold counted references to it.
// Sizes are 16-bit, -1 until set: the allocated size is the device texture's, the used size the part
// that holds the image (smaller when the image was padded to a power of two).

#include <cstdint>

#include "base/GString.h"
#include "platform/com/ComTypes.h"

class Matrix;
struct GTextureMemoryStatistics;

class GTexture {
public:
    static constexpr uint32_t kReloadAfterReset = 0x1;
    static constexpr uint32_t kMipLevels = 0x10;
    static constexpr uint32_t kInvalid = 0x40;  // no device resource
    static constexpr uint32_t kBoundThisFrame = 0x80;
    static constexpr uint32_t kPadded = 0x100;
    static constexpr uint32_t kUpsideDown = 0x200;
    static constexpr uint32_t kKept = 0x400;  // keeps its device resource when the last handle goes
    static constexpr uint32_t kNeverReleased = 0x2000000;
    // Every texel's alpha was found opaque when the image went up.
    static constexpr uint32_t kOpaqueTexels = 0x4000000;

    static constexpr int16_t kKind2D = 3;

    GTexture() = default;
    virtual ~GTexture() = default;

    GTexture(const GTexture&) = delete;
    GTexture& operator=(const GTexture&) = delete;

    // Drops the device resource; the object stays in its back end's list.
    virtual void releaseDeviceTexture() = 0;
    virtual void markInvalid() { flags |= kInvalid; }
    // Whether a texture that cannot be bound is dropped.
    virtual bool dropOnBindFailure() const { return false; }
    virtual int32_t addMemoryStatistics(GTextureMemoryStatistics* statistics) const;
    // used size / allocated size; (1, 1) while either size is unset.
    virtual void usedScale(float& u, float& v) const;
    // The largest texture coordinate that still reads the image; true when the image was padded.
    virtual bool maxCoordinate(float& u, float& v, float& w) const;
    // Maps image texture coordinates onto the allocated texture, turning a stored-upside-down one over.
    virtual void textureMatrix(Matrix& matrix) const;
    // The width of one texel in texture coordinates.
    virtual float texelSize() const;
    // Most detailed mip level; answers the previous one.
    virtual int32_t setLOD(int32_t level);
    virtual int32_t getLOD() const { return 0; }
    virtual int32_t getLevelCount() const { return 0; }
    virtual bool isValid() const = 0;
    // What the back end knows of the pixels it holds: an alpha channel, grey only, a failed creation.
    virtual bool hasAlpha() const { return false; }
    virtual bool isGrey() const { return false; }
    virtual bool creationFailed() const { return false; }
    // A render target that carries a depth surface of its own, which other targets may share.
    virtual bool hasDepthSurface() const { return false; }
    // An interface of the back end's own texture object; E_NOINTERFACE where the back end hands none out.
    virtual HRESULT queryDeviceInterface(REFIID, void** object) const
    {
        if (object != nullptr)
            *object = nullptr;
        return E_NOINTERFACE;
    }

    // An alpha channel some texel of which lies below opaque: what makes a shape blend.
    bool blendsTexels() const { return hasAlpha() && (flags & kOpaqueTexels) == 0; }
    void setOpaqueTexels(bool opaque) { flags = opaque ? flags | kOpaqueTexels : flags & ~kOpaqueTexels; }

    bool isFlipped() const { return (flags & kUpsideDown) != 0; }
    bool isKept() const { return (flags & kKept) != 0; }
    bool isPadded() const { return (flags & kPadded) != 0; }

    int32_t refCount = 0;
    GTexture* next = nullptr;
    GTexture* previous = nullptr;
    GString name;
    GString secondName;
    uint32_t flags = kInvalid;
    int16_t fileType = 0;
    int16_t textureKind = kKind2D;
    int16_t allocatedWidth = -1;
    int16_t allocatedHeight = -1;
    int16_t usedWidth = -1;
    int16_t usedHeight = -1;
    int32_t pixelFormat = -1;
    int32_t cacheKey = 0;
    int32_t lastUsedFrame = 0;
    // The owning node's load priority (set_priority).
    float priority = 0.0f;
};
