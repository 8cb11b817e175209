#pragma once

// Writes decoded images as PNG files, and the thumbnails the texture code keeps of its pictures. Every
// library call runs under a recovery point, so a library error becomes a negative result instead of
// ending the process.

#include <cstdint>
#include <vector>

class GImageBuffer;

// Writer type of the thumbnail writer that makes PNG files.
constexpr int32_t kImageWriterPng = 3;

// The buffer (bottom row first, as the readers leave it) as an 8-bit RGBA PNG file at path. 0, -8 for a
// pixel format without a conversion, -6 when the file cannot be made, -5 for a library error.
int32_t writePngFile(const wchar_t* path, const GImageBuffer& image);
// The same file image into out (emptied on failure): 0, -10 for an empty buffer, -8 or -5 as above.
int32_t encodePng(const GImageBuffer& image, std::vector<uint8_t>& out);

// A thumbnail of source: scaled (and cropped) to width x height as thumbnailGeometry settles it, into
// scaled, which receives the picture in source's format, then written as writerType (only PNG). 0 or a
// negative result.
int32_t saveSurfaceScaled(const GImageBuffer& source, int32_t writerType, const wchar_t* path, GImageBuffer& scaled,
                          int32_t width, int32_t height);
