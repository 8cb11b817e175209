#pragma once

// An off-screen colour buffer that a back end offers for rendering images larger or other than the window
// (the OpenGL pixel buffer). The traversal layer asks only through this interface; the back end implements
// it and the creator of a render method hands it over.

#include <cstdint>

class GOffscreenTarget {
public:
    virtual ~GOffscreenTarget() = default;

    // A target of the given size (the device may give less: see width and height); false when none can be made.
    virtual bool create(int32_t width, int32_t height, int32_t alphaBits) = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // Drawing goes to the target until unbind sends it back to the window.
    virtual bool bind() = 0;
    virtual void unbind() = 0;
    // True when the target draws with the window's textures, so bound textures stay valid.
    virtual bool sharesTextures() const = 0;
};
