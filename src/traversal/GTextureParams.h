#pragma once

// The sampling parameters a texture node hands to the render state. Address modes and filters are the
// Direct3D 9 texture address and filter numbers, which the OpenGL back end translates.

#include <cstdint>

class GTextureParams {
public:
    static constexpr int32_t kAddressWrap = 1;
    static constexpr int32_t kAddressClamp = 3;
    static constexpr int32_t kFilterNone = 0;
    static constexpr int32_t kFilterPoint = 1;
    static constexpr int32_t kFilterLinear = 2;

    GTextureParams() { setDefaults(); }

    void setDefaults();

    int32_t addressU;
    int32_t addressV;
    int32_t addressW;
    int32_t minFilter;
    int32_t magFilter;
    int32_t mipFilter;
    uint32_t flags;
    float maxAnisotropy;
};
