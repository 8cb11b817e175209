#pragma once

// A JPEG 2000 codec behind a small handle API: open a JP2 file or a J2K/JPC code stream (from a path or
// through seek and read callbacks), read its information, and decode it into the caller's memory in the
// component order, bytes per pixel and row order an option text names ("comp_order=RGB|BGR|BGRA",
// "bitmap" for bottom-up rows, "bpp=N"). Errors are codes; J2K_getErrorStr names them, and the codec's own
// message for the last failure of a handle is kept with it (J2K_getHandleError).

#include <cstdint>

using J2kHandle = struct J2kDecoder*;

// 0 on success, -1 on failure.
using J2kSeekFunction = int32_t (*)(void* userData, int64_t position);
// Bytes read, -1 on failure or when nothing was read.
using J2kReadFunction = int32_t (*)(void* buffer, int32_t size, void* userData);
using J2kCloseFunction = void (*)(void* userData);

struct J2kCallbacks {
    J2kSeekFunction seek;
    J2kReadFunction read;
    J2kCloseFunction close;
};

enum J2kError : int32_t {
    kJ2kOk = 0,
    kJ2kResolutionFine = 10,
    kJ2kErrorOpen = -1,
    kJ2kErrorFormat = -2,
    kJ2kErrorHeader = -3,
    kJ2kErrorDecode = -4,
    kJ2kErrorOptions = -5,
    kJ2kErrorBuffer = -6,
    kJ2kErrorMemory = -7,
    kJ2kErrorHandle = -8,
};

// 0xMMmmpp00 of the underlying decoder.
int32_t J2K_getVersion();
// The path is UTF-8. Null on failure (J2K_getLastError tells why).
J2kHandle J2K_OpenFile(const char* path);
// The callbacks stay in use until J2K_Close, which calls close.
J2kHandle J2K_OpenCustom(const J2kCallbacks* callbacks, void* userData);
// Width, height and component count, and four further values: bits of the first component, resolution
// levels, tile width and tile height.
int32_t J2K_GetInfoEx(J2kHandle handle, int32_t* width, int32_t* height, int32_t* components, int32_t info[4]);
// The size the option text decodes to: 0 when it is the full size.
int32_t J2K_GetResolutionDimensionsByStr(J2kHandle handle, const char* options, int32_t* width, int32_t* height);
// Decodes into *buffer (size bytes, rows pitch bytes apart).
int32_t J2K_Decode(J2kHandle handle, uint8_t** buffer, int32_t* size, const char* options, int32_t* pitch);
void J2K_Close(J2kHandle handle);
// The code of the calling thread's last failed call.
int32_t J2K_getLastError();
const char* J2K_getErrorStr(int32_t code);
// The decoder's own message of the handle's last failure; empty when it gave none.
const char* J2K_getHandleError(J2kHandle handle);
