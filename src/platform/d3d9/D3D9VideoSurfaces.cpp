// StretchRect out of the video surfaces: YUV pixels converted into a 32-bit render target's CPU copy.

#include "platform/d3d9/D3D9Resources.h"

#include "platform/d3d9/GTextureFormats.h"
#include "platform/ffmpeg/FFmpegApi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct SwsContextDeleter {
    const FFmpegApi* api;
    void operator()(SwsContext* context) const { api->sws_freeContext(context); }
};

// The fixed-point sums in convertAyuv can leave the byte range. Y = 255 with neutral chroma gives
// (239 * 298 + 128) >> 8 = 278, which has to be stored as 255 and not wrap to 22.
uint8_t clampByte(int32_t value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// AYUV has no converter here: bytes V, U, Y, A, read with the limited-range BT.601 matrix.
void convertAyuv(const uint8_t* source, uint32_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                 uint8_t* destination, uint32_t destinationPitch, uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; ++y) {
        // Nearest-row scaling: four source rows into two output rows reads rows 0 and 2. Since y <
        // height, the quotient stays below sourceHeight. The product is taken in 64 bits so that
        // large images don't overflow it.
        const uint8_t* row = source + size_t(uint64_t(y) * sourceHeight / height) * sourcePitch;
        uint8_t* out = destination + size_t(y) * destinationPitch;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = row + size_t(uint64_t(x) * sourceWidth / width) * 4;
            // 298 / 256 stretches luma 16..235 to 0..255: Y = 235 gives (219 * 298 + 128) >> 8 =
            // 255, and Y = 16 gives 0. The 128 added in each sum below rounds the shift to
            // nearest.
            const int32_t c = (int32_t(pixel[2]) - 16) * 298;
            const int32_t d = int32_t(pixel[1]) - 128;
            const int32_t e = int32_t(pixel[0]) - 128;
            out[x * 4 + 0] = clampByte((c + 516 * d + 128) >> 8);
            out[x * 4 + 1] = clampByte((c - 100 * d - 208 * e + 128) >> 8);
            out[x * 4 + 2] = clampByte((c + 409 * e + 128) >> 8);
            out[x * 4 + 3] = pixel[3];
        }
    }
}

}  // namespace

// Converts from source.cpu into destination.cpu, scaling when the rectangles differ in size, then
// uploads. A null rectangle means the whole image. The source needs a valid CPU copy already,
// because it is not read back here, while the destination is read back when part of it must
// survive.
bool D3D9Device::convertYuvImage(D3D9Image& source, const RECT* sourceRect, D3D9Image& destination,
                                 const RECT* destinationRect, uint32_t filter)
{
    const RECT from = sourceRect ? *sourceRect : RECT{0, 0, int32_t(source.width), int32_t(source.height)};
    const RECT to =
        destinationRect ? *destinationRect : RECT{0, 0, int32_t(destination.width), int32_t(destination.height)};
    const auto inside = [](const RECT& rect, const D3D9Image& image) {
        return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
               uint32_t(rect.right) <= image.width && uint32_t(rect.bottom) <= image.height;
    };
    const D3DFORMAT format = source.format;
    const bool planar = format == textureFourCC('Y', 'V', '1', '2') || format == textureFourCC('N', 'V', '1', '2');
    // Any format that is not planar or AYUV counts as packed, and is later read as YUYV unless it
    // is UYVY. The caller must therefore pass YUV formats only.
    const bool packed = !planar && format != textureFourCC('A', 'Y', 'U', 'V');
    // Chroma is shared by pixel pairs (and row pairs when planar): a rectangle starts on a shared sample.
    if (!inside(from, source) || !inside(to, destination) || source.locked || destination.locked ||
        ((planar || packed) && from.left % 2 != 0) || (planar && from.top % 2 != 0) ||
        (destination.format != D3DFMT_X8R8G8B8 && destination.format != D3DFMT_A8R8G8B8) || !source.cpuValid)
        return false;
    // Stays empty for an image without an owner. Otherwise the owner's mutex is held until return,
    // across the read, the conversion and the upload. std::mutex is not recursive, so nothing
    // called below may lock it again.
    std::unique_lock<std::mutex> hold;
    if (destination.owner)
        hold = std::unique_lock<std::mutex>(destination.owner->pendingLock);
    const bool whole = to.left == 0 && to.top == 0 && uint32_t(to.right) == destination.width &&
                       uint32_t(to.bottom) == destination.height;
    // When the whole image is overwritten, its old pixels don't matter and a buffer of the right
    // size is enough. A partial rectangle needs the current pixels first, or those around it would
    // be lost.
    if (whole && !destination.cpuValid) {
        destination.cpu.assign(size_t(destination.bytes()), 0);
        destination.cpuValid = true;
    } else if (!readImage(destination)) {
        return false;
    }
    const uint32_t width = uint32_t(from.right - from.left);
    const uint32_t height = uint32_t(from.bottom - from.top);
    const uint32_t outWidth = uint32_t(to.right - to.left);
    const uint32_t outHeight = uint32_t(to.bottom - to.top);
    const uint32_t pitch = source.pitch();
    uint8_t* out = destination.cpu.data() + size_t(to.top) * destination.pitch() + size_t(to.left) * 4;
    const uint8_t* bytes = source.cpu.data();
    if (format == textureFourCC('A', 'Y', 'U', 'V')) {
        convertAyuv(bytes + size_t(from.top) * pitch + size_t(from.left) * 4, pitch, width, height, out,
                    destination.pitch(), outWidth, outHeight);
    } else {
        const uint8_t* planes[4] = {};
        int strides[4] = {};
        AVPixelFormat inFormat = AV_PIX_FMT_NONE;
        // The chroma planes start after the full image's luma rows, whatever the rectangle's
        // height.
        const size_t lumaBytes = size_t(pitch) * source.height;
        if (packed) {
            inFormat = format == textureFourCC('U', 'Y', 'V', 'Y') ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
            // Two bytes per pixel. The even left edge puts the start on a four-byte pair: left = 6
            // gives byte 12, the start of the fourth pair.
            planes[0] = bytes + size_t(from.top) * pitch + size_t(from.left) * 2;
            strides[0] = int(pitch);
        } else if (format == textureFourCC('N', 'V', '1', '2')) {
            inFormat = AV_PIX_FMT_NV12;
            planes[0] = bytes + size_t(from.top) * pitch + size_t(from.left);
            // One chroma row serves two luma rows, and each U, V byte pair serves two pixels, so
            // the byte offset across equals left. Top 10 and left 6 start at chroma row 5, byte 6.
            planes[1] = bytes + lumaBytes + size_t(from.top / 2) * pitch + size_t(from.left);
            strides[0] = strides[1] = int(pitch);
        } else {
            // YV12: the V plane, then the U plane, each half the pitch wide.
            inFormat = AV_PIX_FMT_YUV420P;
            const size_t chromaPitch = pitch / 2;
            const size_t chromaBytes = chromaPitch * ((source.height + 1) / 2);
            const size_t chromaOffset = size_t(from.top / 2) * chromaPitch + size_t(from.left / 2);
            planes[0] = bytes + size_t(from.top) * pitch + size_t(from.left);
            // FFmpeg expects U in plane 1 and V in plane 2, the reverse of their order in memory.
            // An odd image height rounds the chroma rows up: 5 luma rows have 3.
            planes[2] = bytes + lumaBytes + chromaOffset;
            planes[1] = bytes + lumaBytes + chromaBytes + chromaOffset;
            strides[0] = int(pitch);
            strides[1] = strides[2] = int(chromaPitch);
        }
        // Only this branch needs FFmpeg; AYUV converts without it.
        const FFmpegApi* api = ffmpegApi();
        if (api == nullptr)
            return false;
        // The context is made for the rectangle's size, not the image's, so sws_scale is given
        // rows from 0 to height.
        std::unique_ptr<SwsContext, SwsContextDeleter> scaler(
            api->sws_getContext(int(width), int(height), inFormat, int(outWidth), int(outHeight), AV_PIX_FMT_BGRA,
                                filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? SWS_POINT : SWS_BILINEAR,
                                nullptr, nullptr, nullptr),
            SwsContextDeleter{api});
        if (!scaler)
            return false;
        // The converter's vector stores run past a row's end: it writes into padded rows, copied out after.
        const size_t paddedPitch = (size_t(outWidth) * 4 + 63) & ~size_t(63);
        // Rows are rounded up to 64 bytes: 100 pixels take 400 bytes in a 448-byte row. The extra
        // 64 bytes at the end give the last row the same room.
        std::vector<uint8_t> converted(paddedPitch * outHeight + 64);
        uint8_t* outPlanes[4] = {converted.data(), nullptr, nullptr, nullptr};
        const int outStrides[4] = {int(paddedPitch), 0, 0, 0};
        api->sws_scale(scaler.get(), planes, strides, 0, int(height), outPlanes, outStrides);
        for (uint32_t y = 0; y < outHeight; ++y) {
            uint8_t* row = out + size_t(y) * destination.pitch();
            std::memcpy(row, converted.data() + y * paddedPitch, size_t(outWidth) * 4);
            if (destination.format == D3DFMT_X8R8G8B8) {
                for (uint32_t x = 0; x < outWidth; ++x)
                    row[x * 4 + 3] = 0xFF;
            }
        }
    }
    // Without a GPU store the CPU copy is the result. The owner is told that its levels are filled
    // only if the upload is not left pending.
    if (destination.gpu) {
        uploadImage(destination);
        if (destination.owner && !destination.uploadPending)
            destination.owner->levelsFilled(*this);
    }
    return true;
}
