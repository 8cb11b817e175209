#pragma once

// The back buffer's pixels as a screenshot takes them: 32-bit B, G, R, A rows, bottom row first, encoded
// as a BMP or a baseline JPEG file image, and scaled to a thumbnail by averaging the pixels each one covers.

#include <cstdint>
#include <vector>

class GRenderDevice;
class GRenderState;
struct GThumbnailGeometry;

class GScreenImage {
public:
    // The render state's viewport of the device's back buffer; false when it is empty or cannot be read.
    bool read(GRenderDevice& device, GRenderState& state);
    // The source rectangle of geometry (top-down) averaged into its width x height; empty when either is
    // below 1 or the rectangle leaves the image.
    GScreenImage scaled(const GThumbnailGeometry& geometry) const;

    std::vector<uint8_t> bmpFile() const;
    // Empty when the encoder fails.
    std::vector<uint8_t> jpegFile(int32_t quality) const;
    // Empty when the encoder fails.
    std::vector<uint8_t> pngFile() const;

    bool empty() const { return width <= 0 || height <= 0; }

    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};
