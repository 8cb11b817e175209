#include "device/dx9/D3DXImageDecode.h"

#include "base/GString.h"
#include "io/GFileFunctions.h"
#include "io/GUrl.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/d3d9/D3D9Gl.h"
#include "platform/dds/DdsImage.h"
#include "platform/openexr/ExrReader.h"


#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

enum class FileKind { kUnknown, kDds, kPng, kJpeg, kBmp, kGif, kTga, kPpm, kHdr, kPfm, kExr };

bool startsWith(const D3DXImageSource& source, std::string_view magic)
{
    return source.size >= magic.size() && std::memcmp(source.data, magic.data(), magic.size()) == 0;
}

bool looksLikeTga(const D3DXImageSource& source)
{
    if (source.size < 18)
        return false;
    const uint8_t* h = source.data;
    const uint8_t colorMapType = h[1];
    const uint8_t imageType = h[2];
    const uint8_t bits = h[16];
    const bool knownType = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                           imageType == 10 || imageType == 11;
    const bool knownBits = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    const uint32_t width = h[12] | h[13] << 8;
    const uint32_t height = h[14] | h[15] << 8;
    return colorMapType <= 1 && knownType && knownBits && width > 0 && height > 0;
}

FileKind sniff(const D3DXImageSource& source)
{
    if (startsWith(source, "DDS "))
        return FileKind::kDds;
    if (startsWith(source, "\x89PNG"))
        return FileKind::kPng;
    if (startsWith(source, "\xFF\xD8\xFF"))
        return FileKind::kJpeg;
    if (startsWith(source, "BM"))
        return FileKind::kBmp;
    if (startsWith(source, "GIF8"))
        return FileKind::kGif;
    if (startsWith(source, "#?"))
        return FileKind::kHdr;
    if (startsWith(source, "\x76\x2F\x31\x01"))
        return FileKind::kExr;
    if (source.size >= 3 && source.data[0] == 'P' && (source.data[1] == 'F' || source.data[1] == 'f') &&
        std::isspace(source.data[2]))
        return FileKind::kPfm;
    if (source.size >= 3 && source.data[0] == 'P' && source.data[1] >= '1' && source.data[1] <= '6' &&
        std::isspace(source.data[2]))
        return FileKind::kPpm;
    return looksLikeTga(source) ? FileKind::kTga : FileKind::kUnknown;
}

void setInfo(D3DXDecodedImage& image, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
             D3DFORMAT format, D3DRESOURCETYPE type, D3DXIMAGE_FILEFORMAT fileFormat)
{
    image.info = D3DXIMAGE_INFO{width, height, depth, levels, format, type, fileFormat};
}

// Sizes a single-level 2D image and its storage; the bytes are left for the decoder to fill.
void allocateFlat(D3DXDecodedImage& image, uint32_t width, uint32_t height, D3DFORMAT format,
                  D3DXIMAGE_FILEFORMAT fileFormat, bool headerOnly)
{
    setInfo(image, width, height, 1, 1, format, D3DRTYPE_TEXTURE, fileFormat);
    image.faces = 1;
    image.levels.assign(1, D3DXDecodedImage::Level{width, height, 1, 0});
    if (!headerOnly)
        image.bytes.assign(size_t(d3d9RowPitch(format, width)) * height, 0);
}

// A claim that the file cannot hold, or past the bounds: recorded, and the decode stops before any pixels.
bool claimAllowed(uint64_t width, uint64_t height, uint64_t depth, size_t fileBytes, double pixelsPerByte,
                  const D3DXDecodeBounds& bounds, D3DXImageLimits& limits)
{
    const auto refuse = [&] {
        limits.refusedWidth = static_cast<int32_t>(std::min<uint64_t>(width, INT32_MAX));
        limits.refusedHeight = static_cast<int32_t>(std::min<uint64_t>(height, INT32_MAX));
    };
    const double pixels = double(width) * double(height) * double(depth);
    if (pixels > double(fileBytes) * pixelsPerByte) {
        refuse();
        limits.refusedFileBytes = static_cast<int64_t>(fileBytes);
        return false;
    }
    if (width > bounds.maxWidth || height > bounds.maxHeight || depth > bounds.maxDepth ||
        pixels * 4 > double(bounds.cap)) {
        refuse();
        limits.refusedBytes = static_cast<int64_t>(std::min(pixels * 4, 9.0e18));
        return false;
    }
    return true;
}

// Text tokens of the PFM header and the resolution line of HDR files.
class TextCursor {
public:
    TextCursor(const uint8_t* data, size_t size, size_t at) : data_(data), size_(size), at_(at) {}
    void skipSpace()
    {
        while (at_ < size_ && std::isspace(data_[at_]))
            ++at_;
    }
    bool number(double& value)
    {
        skipSpace();
        const char* begin = reinterpret_cast<const char*>(data_) + at_;
        const char* end = reinterpret_cast<const char*>(data_) + size_;
        const auto [ptr, error] = std::from_chars(begin, end, value);
        if (error != std::errc())
            return false;
        at_ += size_t(ptr - begin);
        return true;
    }
    bool word(std::string_view expected)
    {
        skipSpace();
        if (size_ - at_ < expected.size() || std::memcmp(data_ + at_, expected.data(), expected.size()) != 0)
            return false;
        at_ += expected.size();
        return true;
    }
    size_t at() const { return at_; }
    void advance(size_t count) { at_ = std::min(size_, at_ + count); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_;
};

bool wholeNumber(double value, uint32_t& out)
{
    if (!(value >= 1 && value <= 1e9) || value != std::floor(value))
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

HRESULT decodePfm(const D3DXImageSource& source, const D3DXDecodeBounds& bounds, bool headerOnly,
                  D3DXImageLimits& limits, D3DXDecodedImage& image)
{
    const bool colour = source.data[1] == 'F';
    TextCursor cursor(source.data, source.size, 2);
    double widthValue = 0;
    double heightValue = 0;
    double scale = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!cursor.number(widthValue) || !cursor.number(heightValue) || !cursor.number(scale) ||
        !wholeNumber(widthValue, width) || !wholeNumber(heightValue, height) || scale == 0 ||
        cursor.at() >= source.size || !std::isspace(source.data[cursor.at()]))
        return D3DXERR_INVALIDDATA;
    cursor.advance(1);
    const uint32_t channels = colour ? 3 : 1;
    const size_t left = source.size - cursor.at();
    if (!claimAllowed(width, height, 1, left, 1.0 / (channels * 4), bounds, limits))
        return D3DXERR_INVALIDDATA;
    allocateFlat(image, width, height, colour ? D3DFMT_A32B32G32R32F : D3DFMT_R32F, D3DXIFF_PFM, headerOnly);
    if (headerOnly)
        return D3D_OK;
    const bool littleEndian = scale < 0;
    const uint8_t* in = source.data + cursor.at();
    const uint32_t outChannels = colour ? 4 : 1;
    const size_t pitch = size_t(width) * outChannels;
    auto* out = reinterpret_cast<float*>(image.bytes.data());
    for (uint32_t row = 0; row < height; ++row) {
        // The file's rows run from the bottom of the picture up.
        float* line = out + size_t(height - 1 - row) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < channels; ++c, in += 4) {
                const uint32_t bits = littleEndian ? uint32_t(in[0]) | uint32_t(in[1]) << 8 |
                                                         uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24
                                                   : uint32_t(in[3]) | uint32_t(in[2]) << 8 |
                                                         uint32_t(in[1]) << 16 | uint32_t(in[0]) << 24;
                std::memcpy(&line[x * outChannels + c], &bits, 4);
            }
            if (colour)
                line[x * 4 + 3] = 1.0f;
        }
    }
    return D3D_OK;
}

// One scanline of RGBE pixels, new run-length form or flat (with the old form's repeats); false past the data.
bool readRgbeLine(const uint8_t*& in, const uint8_t* end, uint32_t width, uint8_t* line)
{
    if (width >= 8 && width < 0x8000 && end - in >= 4 && in[0] == 2 && in[1] == 2 &&
        ((uint32_t(in[2]) << 8) | in[3]) == width && !(in[2] & 0x80)) {
        in += 4;
        for (uint32_t channel = 0; channel < 4; ++channel) {
            uint32_t x = 0;
            while (x < width) {
                if (in >= end)
                    return false;
                uint32_t count = *in++;
                if (count > 128) {
                    count -= 128;
                    if (in >= end || count > width - x)
                        return false;
                    const uint8_t value = *in++;
                    for (; count > 0; --count)
                        line[(x++) * 4 + channel] = value;
                } else {
                    if (count == 0 || count > width - x || size_t(end - in) < count)
                        return false;
                    for (; count > 0; --count)
                        line[(x++) * 4 + channel] = *in++;
                }
            }
        }
        return true;
    }
    uint32_t x = 0;
    uint32_t shift = 0;
    while (x < width) {
        if (end - in < 4)
            return false;
        if (in[0] == 1 && in[1] == 1 && in[2] == 1) {
            if (x == 0 || shift > 16)
                return false;
            const uint64_t repeat = uint64_t(in[3]) << shift;
            if (repeat > width - x)
                return false;
            for (uint64_t i = 0; i < repeat; ++i, ++x)
                std::memcpy(line + x * 4, line + (x - 1) * 4, 4);
            shift += 8;
        } else {
            std::memcpy(line + x * 4, in, 4);
            ++x;
            shift = 0;
        }
        in += 4;
    }
    return true;
}

HRESULT decodeHdr(const D3DXImageSource& source, const D3DXDecodeBounds& bounds, bool headerOnly,
                  D3DXImageLimits& limits, D3DXDecodedImage& image)
{
    // Header lines up to an empty one, then the resolution line.
    size_t at = 0;
    bool previousEmpty = false;
    for (;;) {
        const uint8_t* newline =
            static_cast<const uint8_t*>(std::memchr(source.data + at, '\n', source.size - at));
        if (newline == nullptr)
            return D3DXERR_INVALIDDATA;
        const std::string_view line(reinterpret_cast<const char*>(source.data + at),
                                    size_t(newline - (source.data + at)));
        at = size_t(newline - source.data) + 1;
        if (line.starts_with("FORMAT=") && line != "FORMAT=32-bit_rle_rgbe")
            return D3DXERR_INVALIDDATA;
        previousEmpty = line.empty();
        if (previousEmpty)
            break;
    }
    TextCursor cursor(source.data, source.size, at);
    bool topFirst = true;
    if (cursor.word("-Y"))
        topFirst = true;
    else if (cursor.word("+Y"))
        topFirst = false;
    else
        return D3DXERR_INVALIDDATA;
    double heightValue = 0;
    double widthValue = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!cursor.number(heightValue) || !cursor.word("+X") || !cursor.number(widthValue) ||
        !wholeNumber(widthValue, width) || !wholeNumber(heightValue, height))
        return D3DXERR_INVALIDDATA;
    const uint8_t* newline =
        static_cast<const uint8_t*>(std::memchr(source.data + cursor.at(), '\n', source.size - cursor.at()));
    if (newline == nullptr)
        return D3DXERR_INVALIDDATA;
    const uint8_t* in = newline + 1;
    const uint8_t* end = source.data + source.size;
    // A run of the new form gives at most 127 values from 2 bytes, 4 channels a pixel.
    if (!claimAllowed(width, height, 1, size_t(end - in), 16.0, bounds, limits))
        return D3DXERR_INVALIDDATA;
    allocateFlat(image, width, height, D3DFMT_A32B32G32R32F, D3DXIFF_HDR, headerOnly);
    if (headerOnly)
        return D3D_OK;
    std::vector<uint8_t> rgbe(size_t(width) * 4);
    auto* out = reinterpret_cast<float*>(image.bytes.data());
    for (uint32_t row = 0; row < height; ++row) {
        if (!readRgbeLine(in, end, width, rgbe.data()))
            return D3DXERR_INVALIDDATA;
        float* line = out + size_t(topFirst ? row : height - 1 - row) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgbe[x * 4];
            const float f = p[3] != 0 ? std::ldexp(1.0f, int(p[3]) - (128 + 8)) : 0.0f;
            line[x * 4 + 0] = p[0] * f;
            line[x * 4 + 1] = p[1] * f;
            line[x * 4 + 2] = p[2] * f;
            line[x * 4 + 3] = 1.0f;
        }
    }
    return D3D_OK;
}

// Whether an attribute's value holds exactly what OpenEXR reads for its type: it reads the fixed-size types,
// a channel list, a preview and a string vector by their own contents, not by the size the file declares,
// so a value that disagrees would send it on from the wrong place (and size a block by whatever it found).
bool exrValueConsistent(std::string_view type, const uint8_t* value, uint32_t bytes)
{
    static constexpr std::pair<std::string_view, uint32_t> kFixed[] = {
        {"box2i", 16},   {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"double", 8},
        {"envmap", 1},   {"float", 4},  {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
        {"m33f", 36},    {"m33d", 72},  {"m44f", 64},           {"m44d", 128},      {"rational", 8},
        {"tiledesc", 9}, {"timecode", 8}, {"v2i", 8},           {"v2f", 8},         {"v2d", 16},
        {"v3i", 12},     {"v3f", 12},   {"v3d", 24},            {"deepImageState", 1}};
    for (const auto& [name, size] : kFixed) {
        if (type == name)
            return bytes == size;
    }
    const auto le32 = [](const uint8_t* q) {
        return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    };
    const uint8_t* end = value + bytes;
    if (type == "chlist") {
        // Channels of a name (at most 255 bytes) and 16 bytes each, then an empty name.
        const uint8_t* q = value;
        while (q < end && *q != 0) {
            const auto* zero = static_cast<const uint8_t*>(std::memchr(q, 0, size_t(end - q)));
            if (zero == nullptr || zero - q > 255 || end - (zero + 1) < 16)
                return false;
            q = zero + 1 + 16;
        }
        return q + 1 == end;
    }
    if (type == "preview")
        return bytes >= 8 && uint64_t(bytes) == 8 + 4 * uint64_t(le32(value)) * le32(value + 4);
    if (type == "stringvector") {
        for (const uint8_t* q = value; q != end;) {
            if (end - q < 4 || le32(q) > uint64_t(end - q - 4))
                return false;
            q += 4 + le32(q);
        }
        return true;
    }
    if (type == "floatvector")
        return bytes % 4 == 0;
    return true;
}

// The data window and compression from the header's attributes, read before OpenEXR sizes anything by them;
// false for a header OpenEXR would read otherwise than its declared sizes say.
bool exrHeader(const D3DXImageSource& source, int64_t& width, int64_t& height, int32_t& compression)
{
    const uint8_t* p = source.data;
    const uint8_t* end = p + source.size;
    if (source.size < 8)
        return false;
    const uint32_t version = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    // Deep and multi-part files are not single images.
    if ((version & 0xFF) != 2 || (version & 0x1800) != 0)
        return false;
    p += 8;
    // Names and type names are at most 31 bytes, or 255 with the long-names flag, as OpenEXR reads them.
    const ptrdiff_t longestName = (version & 0x400) != 0 ? 255 : 31;
    bool window = false;
    compression = -1;
    while (p < end && *p != 0) {
        const uint8_t* name = p;
        p = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
        if (p == nullptr || p - name > longestName)
            return false;
        const std::string_view attribute(reinterpret_cast<const char*>(name), size_t(p - name));
        ++p;
        const uint8_t* typeName = p;
        p = p < end ? static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p))) : nullptr;
        if (p == nullptr || p - typeName > longestName || end - p < 5)
            return false;
        const std::string_view type(reinterpret_cast<const char*>(typeName), size_t(p - typeName));
        ++p;
        const uint32_t bytes = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        if (bytes > size_t(end - p) || !exrValueConsistent(type, p, bytes))
            return false;
        const auto int32At = [&](uint32_t index) {
            const uint8_t* q = p + index * 4;
            return int32_t(uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24);
        };
        if (attribute == "dataWindow" && bytes == 16) {
            width = int64_t(int32At(2)) - int32At(0) + 1;
            height = int64_t(int32At(3)) - int32At(1) + 1;
            window = true;
        } else if (attribute == "compression" && bytes == 1) {
            compression = p[0];
        }
        p += bytes;
    }
    return window && compression >= 0 && width > 0 && height > 0;
}

HRESULT decodeExr(const D3DXImageSource& source, const D3DXDecodeBounds& bounds, bool headerOnly,
                  D3DXImageLimits& limits, D3DXDecodedImage& image)
{
    int64_t width = 0;
    int64_t height = 0;
    int32_t compression = 0;
    if (!exrHeader(source, width, height, compression))
        return D3DXERR_INVALIDDATA;
    // Uncompressed half channels take 2 bytes a pixel at least; compressed data is bounded loosely.
    if (!claimAllowed(uint64_t(width), uint64_t(height), 1, source.size, compression == 0 ? 0.5 : 1024.0, bounds,
                      limits))
        return D3DXERR_INVALIDDATA;
    allocateFlat(image, uint32_t(width), uint32_t(height), D3DFMT_A16B16G16R16F, D3DXIFF_EXR, headerOnly);
    if (headerOnly)
        return D3D_OK;
    const ExrReadRgba read = exrReader();
    if (read == nullptr)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    // Eight bytes a pixel, as allocateFlat sized the image for the format.
    return read(source.data, source.size, width, height, reinterpret_cast<uint16_t*>(image.bytes.data()))
               ? D3D_OK
               : D3DXERR_INVALIDDATA;
}

int32_t classifyDds(const dds::PixelFormatRecord& record)
{
    const GDdsPixelFormat pixelFormat{record.size,    record.flags,     record.fourCC,   record.rgbBitCount,
                                      record.redMask, record.greenMask, record.blueMask, record.alphaMask};
    std::string name;
    return pixelFormatFromDds(pixelFormat, name);
}

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

HRESULT decodeDds(const D3DXImageSource& source, const D3DXDecodeBounds& bounds, D3DXImageLimits& limits,
                  D3DXDecodedImage& image)
{
    if (source.size < 128)
        return D3DXERR_INVALIDDATA;
    // The loader checks every surface against the file; the sides are checked against the bounds first.
    const uint32_t height = readLe32(source.data + 12);
    const uint32_t width = readLe32(source.data + 16);
    const bool volume = (readLe32(source.data + 112) & 0x200000) != 0;
    const uint32_t depth = volume ? std::max(readLe32(source.data + 24), 1u) : 1;
    if (!claimAllowed(width, height, depth, source.size, 16.0, bounds, limits))
        return D3DXERR_INVALIDDATA;
    dds::DdsImage file;
    if (!file.loadMemory(source.data, source.size, &classifyDds, false))
        return D3DXERR_INVALIDDATA;
    const auto format = static_cast<D3DFORMAT>(file.format());
    const uint32_t levels = uint32_t(file.levelCount());
    const D3DRESOURCETYPE type =
        file.isCubeMap() ? D3DRTYPE_CUBETEXTURE : file.isVolume() ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE;
    setInfo(image, file.width(), file.height(), file.depth(), levels, format, type, D3DXIFF_DDS);
    image.faces = uint32_t(file.faceCount());
    image.levels.clear();
    image.bytes.clear();
    for (int32_t face = 0; face < file.faceCount(); ++face) {
        for (int32_t level = 0; level < file.levelCount(); ++level) {
            const dds::Surface& surface = file.surface(face, level);
            const size_t bytes =
                size_t(d3d9RowPitch(format, surface.width)) * d3d9RowCount(format, surface.height) * surface.depth;
            if (bytes != surface.size)
                return D3DXERR_INVALIDDATA;
            image.levels.push_back({surface.width, surface.height, surface.depth, image.bytes.size()});
            const uint8_t* pixels = file.pixels(surface);
            image.bytes.insert(image.bytes.end(), pixels, pixels + bytes);
        }
    }
    return D3D_OK;
}

// A temporary file that goes when its holder does.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile()
    {
        if (!path_.isEmpty())
            removeFile(path_.text());
    }
    bool write(const uint8_t* data, size_t size)
    {
        if (!makeTempFileName(path_))
            return false;
        std::FILE* file = std::fopen(stringToUtf8(path_.text()).c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written;
    }
    const wchar_t* path() const { return path_.text(); }

private:
    GString path_;
};

HRESULT decodeWithReaders(const D3DXImageSource& source, FileKind kind, const D3DXDecodeBounds& bounds,
                          D3DXImageLimits& limits, D3DXDecodedImage& image)
{
    int32_t type = 0;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    switch (kind) {
    case FileKind::kPng: type = kImageTypePng; fileFormat = D3DXIFF_PNG; break;
    case FileKind::kJpeg: type = kImageTypeJpeg; fileFormat = D3DXIFF_JPG; break;
    case FileKind::kBmp: type = kImageTypeBmp; fileFormat = D3DXIFF_BMP; break;
    case FileKind::kGif: type = kImageTypeGif; fileFormat = D3DXIFF_GIF; break;
    case FileKind::kTga: type = kImageTypeTga; fileFormat = D3DXIFF_TGA; break;
    case FileKind::kPpm: type = kImageTypePpm; fileFormat = D3DXIFF_PPM; break;
    default: return D3DXERR_INVALIDDATA;
    }
    ScratchFile scratch;
    const wchar_t* path = source.path;
    if (path == nullptr) {
        if (!scratch.write(source.data, source.size))
            return E_FAIL;
        path = scratch.path();
    }
    GImageBuffer buffer;
    buffer.allocationCap = std::min(bounds.cap, GImageBuffer::kDefaultAllocationCap);
    buffer.loadFlags = 0;
    if (decodeImageFile(type, path, buffer, 0) < 0 || buffer.pixels == nullptr) {
        limits.refusedWidth = buffer.refusedWidth;
        limits.refusedHeight = buffer.refusedHeight;
        if (buffer.claimRefused())
            limits.refusedFileBytes = buffer.refusedFileBytes;
        else if (buffer.capRefused())
            limits.refusedBytes = buffer.refusedBytes;
        return D3DXERR_INVALIDDATA;
    }
    if (!claimAllowed(uint32_t(buffer.width), uint32_t(buffer.height), 1, source.size, 1e18, bounds, limits))
        return D3DXERR_INVALIDDATA;
    const bool alpha = pixelFormatHasAlpha(buffer.format) || buffer.hasColorKey || buffer.paletteAlpha;
    if ((alpha ? buffer.convertToRgba() : buffer.convertToRgb()) < 0 || buffer.pixels == nullptr)
        return D3DXERR_INVALIDDATA;
    const auto width = uint32_t(buffer.width);
    const auto height = uint32_t(buffer.height);
    allocateFlat(image, width, height, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, fileFormat, false);
    const uint32_t channels = alpha ? 4 : 3;
    // The readers leave the bottom row first, except the PPM reader.
    const bool bottomFirst = kind != FileKind::kPpm;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* in = buffer.pixels + size_t(bottomFirst ? height - 1 - row : row) * size_t(buffer.pitch);
        uint8_t* out = image.bytes.data() + size_t(row) * width * 4;
        for (uint32_t x = 0; x < width; ++x, in += channels, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = alpha ? in[3] : 0xFF;
        }
    }
    return D3D_OK;
}

}  // namespace

HRESULT d3dxDecodeImage(const D3DXImageSource& source, const D3DXDecodeBounds& bounds, bool headerOnly,
                        D3DXImageLimits& limits, D3DXDecodedImage& image)
{
    if (source.data == nullptr || source.size == 0)
        return D3DXERR_INVALIDDATA;
    switch (const FileKind kind = sniff(source)) {
    case FileKind::kDds: return decodeDds(source, bounds, limits, image);
    case FileKind::kHdr: return decodeHdr(source, bounds, headerOnly, limits, image);
    case FileKind::kPfm: return decodePfm(source, bounds, headerOnly, limits, image);
    case FileKind::kExr: return decodeExr(source, bounds, headerOnly, limits, image);
    case FileKind::kUnknown: return D3DXERR_INVALIDDATA;
    default: return decodeWithReaders(source, kind, bounds, limits, image);
    }
}
