#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>

#include "base/GString.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/com/IStream.h"
#include "platform/j2k/J2kCodec.h"

namespace {

constexpr int32_t kLeastCodecVersion = 0x120000;

int32_t j2kStreamSeek(void* user, int64_t position)
{
    LARGE_INTEGER move{};
    move.QuadPart = position;
    return SUCCEEDED(static_cast<IStream*>(user)->Seek(move, STREAM_SEEK_SET, nullptr)) ? 0 : -1;
}

int32_t j2kStreamRead(void* buffer, int32_t size, void* user)
{
    uint32_t got = 0;
    if (size <= 0 || FAILED(static_cast<IStream*>(user)->Read(buffer, static_cast<uint32_t>(size), &got)) || got == 0)
        return -1;
    return static_cast<int32_t>(got);
}

void j2kStreamClose(void*) {}

// One session with the codec: the handle, the image information, the last error text and the output.
class GJpeg2000Codec {
public:
    GJpeg2000Codec() = default;
    ~GJpeg2000Codec() { close(); }
    GJpeg2000Codec(const GJpeg2000Codec&) = delete;
    GJpeg2000Codec& operator=(const GJpeg2000Codec&) = delete;

    bool openFile(const char* path)
    {
        close();
        handle_ = J2K_OpenFile(path);
        return readInfo() == kJ2kOk;
    }
    bool openCustom(IStream* stream)
    {
        close();
        static constexpr J2kCallbacks kCallbacks{j2kStreamSeek, j2kStreamRead, j2kStreamClose};
        handle_ = J2K_OpenCustom(&kCallbacks, stream);
        return readInfo() == kJ2kOk;
    }
    int32_t readInfo()
    {
        if (!handle_)
            return J2K_getLastError();
        const int32_t result = J2K_GetInfoEx(handle_, &width, &height, &components, info);
        if (result != kJ2kOk) {
            error = J2K_getErrorStr(result);
            close();
        }
        return result;
    }
    // Decodes into the output at its pitch; on failure the record closes and keeps the codec's text.
    int32_t decode(const char* options)
    {
        int32_t decodedWidth = 0;
        int32_t decodedHeight = 0;
        int32_t result = J2K_GetResolutionDimensionsByStr(handle_, options, &decodedWidth, &decodedHeight);
        if (result == kJ2kOk || result == kJ2kResolutionFine)
            result = J2K_Decode(handle_, &output, &outputSize, options, &outputPitch);
        if (result != kJ2kOk) {
            const std::string own = J2K_getHandleError(handle_);
            error = own.empty() ? J2K_getErrorStr(result) : own;
            close();
        }
        return result;
    }
    void close()
    {
        if (handle_)
            J2K_Close(handle_);
        handle_ = nullptr;
        width = height = components = 0;
        info[0] = info[1] = info[2] = info[3] = 0;
        output = nullptr;
        outputSize = outputPitch = 0;
    }
    void target(GImageBuffer& buffer)
    {
        output = buffer.pixels;
        outputSize = buffer.byteSize;
        outputPitch = buffer.pitch;
    }

    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    int32_t info[4] = {};
    std::string error;
    uint8_t* output = nullptr;
    int32_t outputSize = 0;
    int32_t outputPitch = 0;

private:
    J2kHandle handle_ = nullptr;
};

// Allocates, decodes and closes; a failed decode answers -5 with the codec's text.
int32_t decodeInto(GJpeg2000Codec& codec, GImageBuffer& buffer, int32_t format, const char* order, int32_t bytes,
                   std::string* errorText)
{
    const int32_t allocated = buffer.allocate(format, codec.width, codec.height);
    if (allocated < 0) {
        codec.close();
        return allocated;
    }
    char options[64];
    std::snprintf(options, sizeof options, "comp_order=%s,bitmap,bpp=%d", order, bytes);
    codec.target(buffer);
    if (codec.decode(options) != kJ2kOk) {
        if (errorText)
            *errorText = codec.error;
        return -5;
    }
    codec.close();
    return 0;
}

}  // namespace

int32_t readJpeg2000File(const wchar_t* path, GImageBuffer& buffer, bool deviceLayout, std::string* errorText)
{
    if (J2K_getVersion() < kLeastCodecVersion)
        return -1;
    GJpeg2000Codec codec;
    if (!path || !codec.openFile(stringToUtf8(path).c_str()))
        return -6;
    // Wavelet code blocks left empty cost a few bits each; no real file comes near this many pixels a byte.
    constexpr double kPixelsPerByte = 65536.0;
    std::error_code failed;
    const auto fileBytes = std::filesystem::file_size(std::filesystem::path(path), failed);
    if (!failed && !buffer.claimFits(codec.width, codec.height, static_cast<int64_t>(fileBytes), kPixelsPerByte)) {
        codec.close();
        return GImageBuffer::kClaimRefused;
    }
    const bool bgrx = deviceLayout || (buffer.loadFlags & kLoadJpeg2000Bgrx) != 0;
    switch (codec.components) {
    case 1: return decodeInto(codec, buffer, deviceLayout ? kPixelL8 : kPixelGray, "RGB", 1, errorText);
    case 2: return decodeInto(codec, buffer, kPixelGrayAlpha, "RGB", 2, errorText);
    case 3:
        return bgrx ? decodeInto(codec, buffer, kPixelBGRX, "BGR", 4, errorText)
                    : decodeInto(codec, buffer, kPixelRGB, "RGB", 3, errorText);
    default:
        return decodeInto(codec, buffer, deviceLayout ? kPixelA8R8G8B8 : kPixelBGRA, "BGRA", 4, errorText);
    }
}

int32_t readJpeg2000Stream(IStream* stream, GImageBuffer& buffer, std::string* errorText)
{
    if (J2K_getVersion() < kLeastCodecVersion || !stream)
        return -1;
    GJpeg2000Codec codec;
    if (!codec.openCustom(stream))
        return -1;
    int32_t result = 0;
    switch (codec.components) {
    case 1: result = decodeInto(codec, buffer, kPixelGray, "RGB", 1, errorText); break;
    case 2: result = decodeInto(codec, buffer, kPixelGrayAlpha, "RGB", 2, errorText); break;
    case 3:
        result = (buffer.loadFlags & kLoadJpeg2000Bgrx) != 0
                     ? decodeInto(codec, buffer, kPixelBGRX, "BGR", 4, errorText)
                     : decodeInto(codec, buffer, kPixelRGB, "RGB", 3, errorText);
        break;
    default: result = decodeInto(codec, buffer, kPixelRGBA, "RGB", 4, errorText); break;
    }
    // Only a failed decode keeps its own code; any other failure of the stream form is -1.
    return result == -5 ? -5 : (result < 0 ? -1 : 0);
}
