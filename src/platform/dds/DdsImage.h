#pragma once

// A DDS file in memory: the header, then the surfaces of each face with their mip levels (a volume's
// levels hold all their slices). Every size, level count and byte count is checked against the file's
// length before anything is read, so a lying header fails the load instead of reading past the end.
// Surfaces are flipped vertically on request (compressed blocks flipped within and between block rows),
// so that the first row in memory is the bottom of the picture, as GL takes it; cube faces keep their rows,
// since both the file and GL address faces from their top row.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dds {

// The 32-byte pixel-format record of the header.
struct PixelFormatRecord {
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    uint32_t rgbBitCount = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
};

// Maps the header's record to a pixel-format code (Direct3D 9 numbers and FourCC codes); 0 when none fits.
using FormatClassifier = int32_t (*)(const PixelFormatRecord& record);

constexpr int32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(a)) |
                                static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// The pixel-format codes the loader takes.
constexpr int32_t kFormatR8G8B8 = 20;
constexpr int32_t kFormatA8R8G8B8 = 21;
constexpr int32_t kFormatX8R8G8B8 = 22;
constexpr int32_t kFormatL8 = 50;
constexpr int32_t kFormatA8L8 = 51;
constexpr int32_t kFormatDXT1 = fourCC('D', 'X', 'T', '1');
constexpr int32_t kFormatDXT3 = fourCC('D', 'X', 'T', '3');
constexpr int32_t kFormatDXT5 = fourCC('D', 'X', 'T', '5');

// The largest side and volume depth taken; far above any texture a GL device holds.
constexpr uint32_t kMaxSide = 16384;
constexpr uint32_t kMaxDepth = 2048;

// One mip level of one face: its size and where its bytes lie in the image's storage.
struct Surface {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    size_t offset = 0;
    size_t size = 0;
};

class DdsImage {
public:
    // Reads a file; false (and the image empty) when it cannot be read or is not a DDS file this loader takes.
    bool loadFile(const char* path, FormatClassifier classify, bool flipVertically);
    bool loadMemory(const uint8_t* data, size_t size, FormatClassifier classify, bool flipVertically);
    void clear();

    bool isValid() const { return !faces_.empty(); }
    bool isCompressed() const { return blockBytes_ != 0; }
    bool isCubeMap() const { return cubeMap_; }
    bool isVolume() const { return volume_; }
    int32_t format() const { return format_; }
    int32_t components() const { return components_; }
    // The GL format of the pixels (the compressed internal format for block formats), their internal format
    // and type.
    uint32_t glFormat() const { return glFormat_; }
    int32_t glInternalFormat() const { return glInternal_; }
    uint32_t glType() const { return glType_; }
    uint32_t width() const { return isValid() ? faces_[0][0].width : 0; }
    uint32_t height() const { return isValid() ? faces_[0][0].height : 0; }
    uint32_t depth() const { return isValid() ? faces_[0][0].depth : 0; }
    // Levels of each face, the first included.
    int32_t levelCount() const { return isValid() ? static_cast<int32_t>(faces_[0].size()) : 0; }
    int32_t faceCount() const { return static_cast<int32_t>(faces_.size()); }
    const Surface& surface(int32_t face, int32_t level) const
    {
        return faces_[static_cast<size_t>(face)][static_cast<size_t>(level)];
    }
    const uint8_t* pixels(const Surface& surface) const { return storage_.data() + surface.offset; }

private:
    // The format's GL description and its bytes per pixel or per block; false for a format not taken.
    bool describeFormat(int32_t format);
    size_t surfaceBytes(uint32_t width, uint32_t height, uint32_t depth) const;
    void flipSurface(Surface& surface);
    void flipBlocks(uint8_t* slice, uint32_t width, uint32_t height);

    std::vector<uint8_t> storage_;
    std::vector<std::vector<Surface>> faces_;
    int32_t format_ = 0;
    int32_t components_ = 0;
    uint32_t glFormat_ = 0;
    int32_t glInternal_ = 0;
    uint32_t glType_ = 0;
    uint32_t bytesPerPixel_ = 0;
    uint32_t blockBytes_ = 0;
    bool cubeMap_ = false;
    bool volume_ = false;
};

}  // namespace dds
