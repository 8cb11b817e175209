#pragma once

// The browser's render options: texture size and filtering, texturing, textures and movies on or off, light
// scale, dither, vertex limit, background colour, local viewer and colour material. Each sets the option
// and, with a device, the render state (GPlayer.cpp). A base of GPlayer: callers ask the browser.

#include <cstdint>

#include "base/GPoint.h"

class GPlayer;

class GPlayerRenderOptions {
public:
    void setMaxTextureSize(int32_t n);
    int32_t getMaxTextureSize() const;
    void setMaxVertices(int32_t n);
    void setLightScale(float value);
    void setDither(bool on);
    void setTextureFiltering(bool on);
    void setMipMapping(bool on);
    void setTexturing(bool on);
    void setUseTextures(bool on);
    void setUseMovies(bool on);
    int32_t setBackgroundColor(const Point3<float>& rgb);
    bool setLocalViewer(bool on);
    bool getTextureFilterState();
    bool setColorMaterial();

private:
    GPlayer& player();
    const GPlayer& player() const;
};
