#include "core/GScreenImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/image/CDX9ImageReader.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GJpegWriter.h"
#include "media/image/GPngWriter.h"
#include "platform/win32/Window.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GRenderState.h"

namespace {

void putLittle(std::vector<uint8_t>& out, size_t at, uint32_t value, int32_t bytes)
{
    for (int32_t i = 0; i < bytes; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool GScreenImage::read(GRenderDevice& device, GRenderState& state)
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    state.getViewport(x, y, w, h);
    if (w <= 0 || h <= 0)
        return false;
    BITMAPINFOHEADER image;
    image.biWidth = w;
    image.biHeight = h;
    image.biBitCount = 32;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    const RECT source{x, y, x + w, y + h};
    device.makeCurrent();
    if (!device.readPixels(image, pixels.data(), source)) {
        pixels.clear();
        return false;
    }
    width = w;
    height = h;
    return true;
}

GScreenImage GScreenImage::scaled(const GThumbnailGeometry& geometry) const
{
    GScreenImage out;
    const int32_t sourceWidth = geometry.right - geometry.left;
    const int32_t sourceHeight = geometry.bottom - geometry.top;
    if (geometry.width < 1 || geometry.height < 1 || sourceWidth < 1 || sourceHeight < 1 || geometry.left < 0 ||
        geometry.top < 0 || geometry.right > width || geometry.bottom > height)
        return out;
    out.width = geometry.width;
    out.height = geometry.height;
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4, 0);
    for (int32_t row = 0; row < out.height; ++row) {
        // Rows counted from the top of the source rectangle; each target pixel covers at least one source one.
        const int64_t top = geometry.top + static_cast<int64_t>(row) * sourceHeight / out.height;
        const int64_t bottom =
            std::max(top + 1, geometry.top + static_cast<int64_t>(row + 1) * sourceHeight / out.height);
        for (int32_t column = 0; column < out.width; ++column) {
            const int64_t left = geometry.left + static_cast<int64_t>(column) * sourceWidth / out.width;
            const int64_t right =
                std::max(left + 1, geometry.left + static_cast<int64_t>(column + 1) * sourceWidth / out.width);
            uint64_t sums[4] = {};
            for (int64_t y = top; y < bottom; ++y) {
                const uint8_t* line = pixels.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
                for (int64_t x = left; x < right; ++x) {
                    for (int32_t c = 0; c < 4; ++c)
                        sums[c] += line[x * 4 + c];
                }
            }
            const uint64_t count = static_cast<uint64_t>((bottom - top) * (right - left));
            uint8_t* target = out.pixels.data() +
                              (static_cast<size_t>(out.height - 1 - row) * static_cast<size_t>(out.width) +
                               static_cast<size_t>(column)) * 4;
            for (int32_t c = 0; c < 4; ++c)
                target[c] = static_cast<uint8_t>((sums[c] + count / 2) / count);
        }
    }
    return out;
}

std::vector<uint8_t> GScreenImage::bmpFile() const
{
    constexpr size_t kHeaders = 14 + sizeof(BITMAPINFOHEADER);
    std::vector<uint8_t> bytes(kHeaders + pixels.size(), 0);
    BITMAPINFOHEADER image;
    image.biWidth = width;
    image.biHeight = height;
    image.biBitCount = 32;
    image.biSizeImage = static_cast<uint32_t>(pixels.size());
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLittle(bytes, 2, static_cast<uint32_t>(bytes.size()), 4);
    putLittle(bytes, 10, static_cast<uint32_t>(kHeaders), 4);
    std::memcpy(bytes.data() + 14, &image, sizeof(image));
    if (!pixels.empty())
        std::memcpy(bytes.data() + kHeaders, pixels.data(), pixels.size());
    return bytes;
}

std::vector<uint8_t> GScreenImage::jpegFile(int32_t quality) const
{
    std::vector<uint8_t> bytes;
    if (empty())
        return bytes;
    uint8_t* memory = nullptr;
    GJpegWriter writer;
    HRESULT result = writer.open(nullptr, width, height, quality, &memory);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // Bottom-up pixels, top-down scanlines.
    for (int32_t y = height - 1; y >= 0 && result == S_OK; --y) {
        const uint8_t* line = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            row[static_cast<size_t>(x) * 3] = line[x * 4 + 2];
            row[static_cast<size_t>(x) * 3 + 1] = line[x * 4 + 1];
            row[static_cast<size_t>(x) * 3 + 2] = line[x * 4];
        }
        result = writer.writeRow(row.data());
    }
    const HRESULT closed = writer.close();
    if (result == S_OK && closed == S_OK && memory != nullptr)
        bytes.assign(memory, memory + writer.outputSize);
    std::free(memory);
    return bytes;
}

std::vector<uint8_t> GScreenImage::pngFile() const
{
    std::vector<uint8_t> bytes;
    if (empty() || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return bytes;
    // Bottom-up BGRX rows, as an image buffer keeps them; the encoder only reads them.
    GImageBuffer image;
    image.wrapMemory(const_cast<uint8_t*>(pixels.data()), kPixelBGRX, width, height);
    encodePng(image, bytes);
    return bytes;
}
