#pragma once

// The texture creation options both back ends share: which pixel layouts the device takes directly, the
// size limits and the repeat and mip-map choices.

#include <cstdint>

class GTextureOptions {
public:
    static constexpr int32_t kUnits = 32;

    GTextureOptions() { setDefaults(); }

    void setDefaults();

    // Pixel layouts the back end accepts without conversion.
    uint32_t flags;
    int32_t hardwareMaxWidth;
    int32_t hardwareMaxHeight;
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t minWidth;
    int32_t minHeight;
    // Textures up to this size are not shrunk further.
    int32_t threshold;
    // Power-of-two sizes required for textures without and with mip-maps.
    bool powerOfTwo;
    bool powerOfTwoMipmapped;
    bool squareOnly;
    bool repeatS[kUnits];
    bool repeatT[kUnits];
    bool mipmapsForced;
    bool mipmapsOff;
    float maxAnisotropy;
};
