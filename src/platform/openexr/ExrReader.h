#pragma once
// The EXR reader, a library of its own beside the programs (libtelvora-exr.so, over OpenEXR) that the image
// decoder opens when it first meets an EXR image, so that a process that reads none maps none of OpenEXR.

#include <cstddef>
#include <cstdint>

#include "platform/posix/LibrarySymbol.h"
#include "platform/loader/DynamicLibrary.h"

extern "C" {

// Reads the single-part EXR image of size bytes at data into pixels: width x height quadruples of half floats
// (red, green, blue, alpha), rows top first. False when the data is no such image, its data window is not
// width by height, or it fails to decode.
bool telvoraReadExrRgba(const uint8_t* data, size_t size, int64_t width, int64_t height, uint16_t* pixels);
}

using ExrReadRgba = decltype(&telvoraReadExrRgba);

// The reader, opened on the first call and then mapped until the process ends (OpenEXR keeps a thread pool
// of its own); null when the library or its entry point is missing.
inline ExrReadRgba exrReader()
{
    static const ExrReadRgba kReader = [] {
        ExrReadRgba reader = nullptr;
        const HMODULE library = LoadLibraryA("libtelvora-exr.so");
        if (library != nullptr)
            bindLibrarySymbol(static_cast<void*>(library), "telvoraReadExrRgba", reader);
        return reader;
    }();
    return kReader;
}
