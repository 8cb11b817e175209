#pragma once
// The calling thread's last error code, shaped after the Win32 calls that the window, device-context and
// WGL layers set on failure.

#include <cstdint>

constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr uint32_t ERROR_INVALID_PIXEL_FORMAT = 2000;
constexpr uint32_t ERROR_INVALID_VERSION_ARB = 0xC0072095u;
constexpr uint32_t ERROR_INVALID_PROFILE_ARB = 0xC0072096u;

uint32_t GetLastError();
void SetLastError(uint32_t code);
