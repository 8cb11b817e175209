#include "platform/j2k/J2kCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openjpeg.h>

#include "platform/posix/PosixFile.h"

namespace {

// Far above any real texture: a lying header must not make the decoder allocate gigabytes.
constexpr uint64_t kMaxDecodedBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxEncodedBytes = uint64_t{1} << 30;
constexpr size_t kReadPiece = 64 * 1024;

// Per calling thread, as the codec's API keeps its last error.
thread_local int32_t lastError = kJ2kOk;

int32_t fail(int32_t code)
{
    lastError = code;
    return code;
}

// One channel of the output: a component index, or -1 for an opaque 0xFF byte.
struct OutputLayout {
    int32_t bytes = 0;
    bool bottomUp = false;
    int32_t source[4] = {-1, -1, -1, -1};
};

bool parseOptions(const char* text, int32_t components, OutputLayout& layout)
{
    std::string_view order = "RGB";
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view token = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (token == "bitmap") {
            layout.bottomUp = true;
        } else if (token.starts_with("comp_order=")) {
            order = token.substr(11);
        } else if (token.starts_with("bpp=") && token.size() == 5 && token[4] >= '1' && token[4] <= '4') {
            layout.bytes = token[4] - '0';
        } else if (!token.empty()) {
            return false;
        }
    }
    if (layout.bytes == 0 || (order != "RGB" && order != "BGR" && order != "BGRA"))
        return false;
    // Grey sources repeat their one component across the colour channels.
    const auto colour = [&](int32_t index) { return components >= 3 ? index : 0; };
    if (order == "RGB") {
        for (int32_t k = 0; k < layout.bytes; ++k) {
            if (layout.bytes <= 2)
                layout.source[k] = k < components ? k : -1;
            else
                layout.source[k] = k < 3 ? colour(k) : (k < components ? k : -1);
        }
        return true;
    }
    if (layout.bytes < 3)
        return false;
    layout.source[0] = colour(2);
    layout.source[1] = colour(1);
    layout.source[2] = colour(0);
    if (layout.bytes == 4)
        layout.source[3] = order == "BGRA" && components >= 4 ? 3 : (order == "BGRA" && components == 2 ? 1 : -1);
    return true;
}

}  // namespace

struct J2kDecoder {
    std::vector<uint8_t> data;
    size_t position = 0;
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    bool decoded = false;
    std::string error;
    J2kCallbacks callbacks{};
    void* userData = nullptr;

    ~J2kDecoder()
    {
        if (image)
            opj_image_destroy(image);
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
        if (callbacks.close)
            callbacks.close(userData);
    }

    static OPJ_SIZE_T read(void* buffer, OPJ_SIZE_T count, void* user)
    {
        auto* self = static_cast<J2kDecoder*>(user);
        const size_t left = self->data.size() - self->position;
        if (left == 0)
            return static_cast<OPJ_SIZE_T>(-1);
        const size_t n = std::min<size_t>(count, left);
        std::memcpy(buffer, self->data.data() + self->position, n);
        self->position += n;
        return n;
    }
    static OPJ_OFF_T skip(OPJ_OFF_T count, void* user)
    {
        auto* self = static_cast<J2kDecoder*>(user);
        const auto size = static_cast<OPJ_OFF_T>(self->data.size());
        const OPJ_OFF_T target = std::clamp<OPJ_OFF_T>(static_cast<OPJ_OFF_T>(self->position) + count, 0, size);
        const OPJ_OFF_T moved = target - static_cast<OPJ_OFF_T>(self->position);
        self->position = static_cast<size_t>(target);
        return moved == 0 && count != 0 ? -1 : moved;
    }
    static OPJ_BOOL seek(OPJ_OFF_T target, void* user)
    {
        auto* self = static_cast<J2kDecoder*>(user);
        if (target < 0 || static_cast<uint64_t>(target) > self->data.size())
            return OPJ_FALSE;
        self->position = static_cast<size_t>(target);
        return OPJ_TRUE;
    }
    static void keepError(const char* message, void* user)
    {
        auto* self = static_cast<J2kDecoder*>(user);
        if (!self->error.empty())
            return;
        self->error = message ? message : "";
        while (!self->error.empty() && (self->error.back() == '\n' || self->error.back() == '\r'))
            self->error.pop_back();
    }
    static void ignore(const char*, void*) {}

    // Picks the codec from the signature and reads the header.
    int32_t start()
    {
        static constexpr uint8_t kJp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                    0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
        static constexpr uint8_t kCodeStream[] = {0xFF, 0x4F, 0xFF, 0x51};
        OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
        if (data.size() >= sizeof kJp2Signature && std::memcmp(data.data(), kJp2Signature, sizeof kJp2Signature) == 0)
            format = OPJ_CODEC_JP2;
        else if (data.size() >= sizeof kCodeStream && std::memcmp(data.data(), kCodeStream, sizeof kCodeStream) == 0)
            format = OPJ_CODEC_J2K;
        if (format == OPJ_CODEC_UNKNOWN)
            return kJ2kErrorFormat;
        codec = opj_create_decompress(format);
        stream = opj_stream_create(kReadPiece, OPJ_TRUE);
        if (!codec || !stream)
            return kJ2kErrorMemory;
        opj_set_error_handler(codec, keepError, this);
        opj_set_warning_handler(codec, ignore, this);
        opj_set_info_handler(codec, ignore, this);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(codec, &parameters))
            return kJ2kErrorFormat;
        opj_stream_set_read_function(stream, read);
        opj_stream_set_skip_function(stream, skip);
        opj_stream_set_seek_function(stream, seek);
        opj_stream_set_user_data(stream, this, nullptr);
        opj_stream_set_user_data_length(stream, data.size());
        if (!opj_read_header(stream, codec, &image) || !image || image->numcomps == 0 || image->x1 <= image->x0 ||
            image->y1 <= image->y0)
            return kJ2kErrorHeader;
        return kJ2kOk;
    }

    int32_t width() const { return static_cast<int32_t>(image->x1 - image->x0); }
    int32_t height() const { return static_cast<int32_t>(image->y1 - image->y0); }
};

namespace {

J2kHandle opened(std::unique_ptr<J2kDecoder> decoder)
{
    const int32_t started = decoder->start();
    if (started != kJ2kOk) {
        fail(started);
        return nullptr;
    }
    return decoder.release();
}

uint8_t sample(const opj_image_comp_t& component, int32_t x, int32_t y)
{
    const uint32_t column = std::min<uint32_t>(static_cast<uint32_t>(x) / std::max<uint32_t>(component.dx, 1),
                                               component.w - 1);
    const uint32_t row = std::min<uint32_t>(static_cast<uint32_t>(y) / std::max<uint32_t>(component.dy, 1),
                                            component.h - 1);
    int64_t value = component.data[static_cast<size_t>(row) * component.w + column];
    const uint32_t precision = std::clamp<uint32_t>(component.prec, 1, 31);
    if (component.sgnd)
        value += int64_t{1} << (precision - 1);
    if (precision > 8)
        value >>= precision - 8;
    else if (precision < 8)
        value = value * 255 / ((int64_t{1} << precision) - 1);
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

}  // namespace

int32_t J2K_getVersion()
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    if (std::sscanf(opj_version(), "%d.%d.%d", &major, &minor, &patch) < 2)
        return 0;
    return (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (patch & 0xFF) << 8;
}

J2kHandle J2K_OpenFile(const char* path)
{
    std::FILE* file = openRegularFileForReading(path);
    if (!file) {
        fail(kJ2kErrorOpen);
        return nullptr;
    }
    auto decoder = std::make_unique<J2kDecoder>();
    uint8_t piece[kReadPiece];
    size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0 && decoder->data.size() < kMaxEncodedBytes)
        decoder->data.insert(decoder->data.end(), piece, piece + got);
    const bool failed = std::ferror(file) != 0 || decoder->data.size() >= kMaxEncodedBytes;
    std::fclose(file);
    if (failed) {
        fail(kJ2kErrorOpen);
        return nullptr;
    }
    return opened(std::move(decoder));
}

J2kHandle J2K_OpenCustom(const J2kCallbacks* callbacks, void* userData)
{
    if (!callbacks || !callbacks->read || !callbacks->seek) {
        fail(kJ2kErrorOpen);
        return nullptr;
    }
    auto decoder = std::make_unique<J2kDecoder>();
    decoder->callbacks = *callbacks;
    decoder->userData = userData;
    if (callbacks->seek(userData, 0) != 0) {
        fail(kJ2kErrorOpen);
        return nullptr;
    }
    uint8_t piece[kReadPiece];
    int32_t got = 0;
    while ((got = callbacks->read(piece, static_cast<int32_t>(sizeof piece), userData)) > 0) {
        decoder->data.insert(decoder->data.end(), piece, piece + std::min<int32_t>(got, sizeof piece));
        if (decoder->data.size() >= kMaxEncodedBytes) {
            fail(kJ2kErrorMemory);
            return nullptr;
        }
    }
    return opened(std::move(decoder));
}

int32_t J2K_GetInfoEx(J2kHandle handle, int32_t* width, int32_t* height, int32_t* components, int32_t info[4])
{
    if (!handle || !handle->image)
        return fail(kJ2kErrorHandle);
    if (width)
        *width = handle->width();
    if (height)
        *height = handle->height();
    if (components)
        *components = static_cast<int32_t>(handle->image->numcomps);
    if (info) {
        info[0] = static_cast<int32_t>(handle->image->comps[0].prec);
        info[1] = 0;
        info[2] = 0;
        info[3] = 0;
        if (opj_codestream_info_v2_t* codestream = opj_get_cstr_info(handle->codec)) {
            info[1] = codestream->m_default_tile_info.tccp_info
                          ? static_cast<int32_t>(codestream->m_default_tile_info.tccp_info[0].numresolutions)
                          : 0;
            info[2] = static_cast<int32_t>(codestream->tdx);
            info[3] = static_cast<int32_t>(codestream->tdy);
            opj_destroy_cstr_info(&codestream);
        }
    }
    return kJ2kOk;
}

int32_t J2K_GetResolutionDimensionsByStr(J2kHandle handle, const char* options, int32_t* width, int32_t* height)
{
    if (!handle || !handle->image)
        return fail(kJ2kErrorHandle);
    OutputLayout layout;
    if (!parseOptions(options, static_cast<int32_t>(handle->image->numcomps), layout))
        return fail(kJ2kErrorOptions);
    if (width)
        *width = handle->width();
    if (height)
        *height = handle->height();
    return kJ2kOk;
}

int32_t J2K_Decode(J2kHandle handle, uint8_t** buffer, int32_t* size, const char* options, int32_t* pitch)
{
    if (!handle || !handle->image)
        return fail(kJ2kErrorHandle);
    opj_image_t* image = handle->image;
    OutputLayout layout;
    if (!parseOptions(options, static_cast<int32_t>(image->numcomps), layout))
        return fail(kJ2kErrorOptions);
    const int32_t width = handle->width();
    const int32_t height = handle->height();
    const int64_t rowBytes = int64_t{width} * layout.bytes;
    if (!buffer || !*buffer || !size || !pitch || *pitch < rowBytes ||
        int64_t{*pitch} * (height - 1) + rowBytes > int64_t{*size})
        return fail(kJ2kErrorBuffer);
    if (uint64_t{image->numcomps} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 >
        kMaxDecodedBytes)
        return fail(kJ2kErrorMemory);
    if (!handle->decoded) {
        if (!opj_decode(handle->codec, handle->stream, image) || !opj_end_decompress(handle->codec, handle->stream))
            return fail(kJ2kErrorDecode);
        handle->decoded = true;
    }
    for (int32_t k = 0; k < layout.bytes; ++k) {
        const int32_t source = layout.source[k];
        if (source >= 0 && (!image->comps[source].data || image->comps[source].w == 0 || image->comps[source].h == 0))
            return fail(kJ2kErrorDecode);
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = layout.bottomUp ? height - 1 - y : y;
        uint8_t* out = *buffer + static_cast<size_t>(row) * static_cast<size_t>(*pitch);
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t k = 0; k < layout.bytes; ++k, ++out) {
                const int32_t source = layout.source[k];
                *out = source < 0 ? 0xFF : sample(image->comps[source], x, y);
            }
        }
    }
    return kJ2kOk;
}

void J2K_Close(J2kHandle handle)
{
    delete handle;
}

int32_t J2K_getLastError()
{
    return lastError;
}

const char* J2K_getErrorStr(int32_t code)
{
    switch (code) {
    case kJ2kOk: return "no error";
    case kJ2kResolutionFine: return "resolution available";
    case kJ2kErrorOpen: return "cannot open the image";
    case kJ2kErrorFormat: return "not a JPEG 2000 image";
    case kJ2kErrorHeader: return "damaged JPEG 2000 header";
    case kJ2kErrorDecode: return "damaged JPEG 2000 code stream";
    case kJ2kErrorOptions: return "bad decode options";
    case kJ2kErrorBuffer: return "output buffer too small";
    case kJ2kErrorMemory: return "image too large";
    case kJ2kErrorHandle: return "no image open";
    default: return "unknown error";
    }
}

const char* J2K_getHandleError(J2kHandle handle)
{
    return handle ? handle->error.c_str() : "";
}
