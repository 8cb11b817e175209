#pragma once

// A compiled shader of a back end. Its last release drops the device objects (the back end's hook) but
// not the object, which stays in the render state's shader list until that list purges it.

#include <cstdint>

#include "base/GString.h"
#include "traversal/GRefCnt.h"

class GShader : public GRefCnt {
public:
    static constexpr uint32_t kCreated = 0x1;  // set at construction
    static constexpr uint32_t kFailed = 0x2;   // compiling failed

    GShader() = default;
    ~GShader() override = default;

    // The back end drops the shader's device objects here.
    void onLastRelease() override = 0;

    bool hasFailed() const { return (flags & kFailed) != 0; }

    GShader* next = nullptr;
    GShader* previous = nullptr;
    GString name;
    GString source;
    int32_t shaderKind = 0;
    uint32_t flags = kCreated;
    int32_t lastUsedFrame = 0;
};
