#pragma once

#include <cstdint>

struct HDC__;
struct HWND__;

// What the engine holder hands to createDevice.
struct GDeviceDescription {
    // Handed to OpenGL context creation: draw off screen.
    uint8_t offscreen = 1;
    HWND__* window = nullptr;
    HDC__* deviceContext = nullptr;
    // The device kind asked for (GPlayer::kDevice...); 0 leaves the browser's own choice.
    int32_t kind = 0;
};
