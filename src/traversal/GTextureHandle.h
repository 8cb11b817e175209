#pragma once

// One counted reference to a device texture. The texture stays in its back end's list when the last
// handle goes; only its device resource is dropped then, unless the texture is marked kept.

#include <cstdint>

class GTexture;

class GTextureHandle {
public:
    GTextureHandle() = default;
    explicit GTextureHandle(GTexture* texture) { assign(texture); }
    GTextureHandle(const GTextureHandle& other) { assign(other.texture_); }
    GTextureHandle& operator=(const GTextureHandle& other);
    virtual ~GTextureHandle();

    // Takes a reference on texture (may be null) and then drops the one held before.
    void assign(GTexture* texture);
    void release();

    GTexture* texture() const { return texture_; }
    bool isEmpty() const { return texture_ == nullptr; }
    bool isFlipped() const;
    // Holds a texture that reports itself valid (it has its device resource).
    bool isValid() const;
    // The held texture's size; true when both sides are positive. Nothing is written without a texture.
    bool getTextureSize(int32_t& width, int32_t& height) const;

private:
    GTexture* texture_ = nullptr;
};
