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
};
