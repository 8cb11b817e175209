/*
 * Turns the bytes of a DDS file into a table of surfaces over one contiguous pixel buffer.
 * loadFile reads the whole file and passes it to loadMemory, which checks the header, has
 * describeFormat set the GL fields and the block or pixel size, and lays out the surfaces face by
 * face, largest level first. The pixels are copied once the whole layout fits, and then flipped in
 * place. surfaceBytes and the flips read the sizes describeFormat leaves in the members, so it has
 * to run before them.
 */
#include "platform/dds/DdsImage.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/posix/PosixFile.h"

namespace dds {

namespace {

// Four bytes of magic plus the 124-byte header; the first surface starts right behind them.
constexpr size_t kHeaderBytes = 128;
// Files above this are refused before they are read; no texture a session draws comes near it.
constexpr long kMaxFileBytes = 256L << 20;

constexpr uint32_t kFlagMipmapCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kCaps2CubeMap = 0x200;
// Six bits, one per cube face, so comparing against the whole mask demands all six.
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// Builds a little-endian word byte by byte, so neither the host's byte order nor the address's
// alignment matters.
uint32_t readWord(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The row of a 4-row block that lands in row r when a surface of the given height is flipped.
uint32_t flippedRow(uint32_t r, uint32_t height)
{
    // A mip of height 2 fills only two rows of its block: rows 0 and 1 trade places, while the
    // padding rows 2 and 3 stay.
    const uint32_t rows = std::min<uint32_t>(height, 4);
    return r < rows ? rows - 1 - r : r;
}

// The two end colors in bytes 0 to 3 serve the whole block and stay. Each of the next four bytes
// holds one row of 2-bit indices, so moving bytes is enough.
void flipColorBlock(uint8_t* block, uint32_t height)
{
    uint8_t rows[4];
    std::memcpy(rows, block + 4, 4);
    for (uint32_t r = 0; r < 4; ++r)
        block[4 + r] = rows[flippedRow(r, height)];
}

// Explicit alpha has 4 bits a texel, so a row is a pair of bytes.
void flipExplicitAlphaBlock(uint8_t* block, uint32_t height)
{
    uint8_t rows[8];
    std::memcpy(rows, block, 8);
    for (uint32_t r = 0; r < 4; ++r) {
        const uint32_t from = flippedRow(r, height);
        block[2 * r] = rows[2 * from];
        block[2 * r + 1] = rows[2 * from + 1];
    }
}

// Three-bit indices: 12 bits a row in the 48 bits after the two end points.
void flipInterpolatedAlphaBlock(uint8_t* block, uint32_t height)
{
    // A 12-bit row does not end on a byte boundary, so the six bytes are joined into one integer
    // first. In a full block, row 0 then takes bits 36 to 47.
    uint64_t bits = 0;
    for (int32_t i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    uint64_t flipped = 0;
    for (uint32_t r = 0; r < 4; ++r)
        flipped |= ((bits >> (12 * flippedRow(r, height))) & 0xFFFu) << (12 * r);
    for (int32_t i = 0; i < 6; ++i)
        block[2 + i] = static_cast<uint8_t>(flipped >> (8 * i));
}

}  // namespace

// describeFormat depends on this reset: it sets only one of blockBytes_ and bytesPerPixel_, and a
// block size left from an earlier load would make plain pixels be measured as blocks.
void DdsImage::clear()
{
    storage_.clear();
    faces_.clear();
    format_ = 0;
    components_ = 0;
    glFormat_ = 0;
    glInternal_ = 0;
    glType_ = 0;
    bytesPerPixel_ = 0;
    blockBytes_ = 0;
    cubeMap_ = false;
    volume_ = false;
}

bool DdsImage::describeFormat(int32_t format)
{
    glType_ = GL_UNSIGNED_BYTE;
    switch (format) {
    case kFormatDXT1:
        blockBytes_ = 8;
        components_ = 3;
        // The RGBA variant keeps DXT1's transparent texels, although components_ reports 3.
        glFormat_ = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        break;
    case kFormatDXT3:
        blockBytes_ = 16;
        components_ = 4;
        glFormat_ = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        break;
    case kFormatDXT5:
        blockBytes_ = 16;
        components_ = 4;
        glFormat_ = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        break;
    case kFormatR8G8B8:
        bytesPerPixel_ = 3;
        components_ = 3;
        glFormat_ = GL_BGR;
        glInternal_ = GL_RGB8;
        break;
    case kFormatA8R8G8B8:
        bytesPerPixel_ = 4;
        components_ = 4;
        glFormat_ = GL_BGRA;
        glInternal_ = GL_RGBA8;
        break;
    case kFormatX8R8G8B8:
        bytesPerPixel_ = 4;
        // The fourth byte is padding: it counts in the pixel size but not in the components, and
        // the RGB8 internal format drops it.
        components_ = 3;
        glFormat_ = GL_BGRA;
        glInternal_ = GL_RGB8;
        break;
    case kFormatL8:
        bytesPerPixel_ = 1;
        components_ = 1;
        glFormat_ = GL_LUMINANCE;
        glInternal_ = GL_LUMINANCE8;
        break;
    case kFormatA8L8:
        bytesPerPixel_ = 2;
        components_ = 2;
        glFormat_ = GL_LUMINANCE_ALPHA;
        glInternal_ = GL_LUMINANCE8_ALPHA8;
        break;
    default:
        return false;
    }
    if (blockBytes_ != 0)
        glInternal_ = static_cast<int32_t>(glFormat_);
    format_ = format;
    return true;
}

size_t DdsImage::surfaceBytes(uint32_t width, uint32_t height, uint32_t depth) const
{
    // Sides are at most kMaxSide and depth kMaxDepth, so this stays far inside 64 bits.
    if (blockBytes_ != 0)
        return size_t{(width + 3) / 4} * ((height + 3) / 4) * blockBytes_ * depth;
    return size_t{width} * height * depth * bytesPerPixel_;
}

bool DdsImage::loadFile(const char* path, FormatClassifier classify, bool flipVertically)
{
    clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openRegularFileForReading(path), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long length = std::ftell(file.get());
    // A failed ftell gives -1, which the lower bound refuses too.
    if (length < static_cast<long>(kHeaderBytes) || length > kMaxFileBytes || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;
    return loadMemory(bytes.data(), bytes.size(), classify, flipVertically);
}

bool DdsImage::loadMemory(const uint8_t* data, size_t size, FormatClassifier classify, bool flipVertically)
{
    clear();
    // The size test comes before memcmp, so short input is never read.
    if (data == nullptr || classify == nullptr || size < kHeaderBytes || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    // Offsets below count from behind the magic: the height at header + 8 is byte 12 of the file.
    const uint8_t* header = data + 4;
    if (readWord(header) != 124)
        return false;
    const uint32_t flags = readWord(header + 4);
    const uint32_t height = readWord(header + 8);
    const uint32_t width = readWord(header + 12);
    const uint32_t depthField = readWord(header + 20);
    const uint32_t mipField = readWord(header + 24);
    PixelFormatRecord record;
    record.size = readWord(header + 72);
    record.flags = readWord(header + 76);
    record.fourCC = readWord(header + 80);
    record.rgbBitCount = readWord(header + 84);
    record.redMask = readWord(header + 88);
    record.greenMask = readWord(header + 92);
    record.blueMask = readWord(header + 96);
    record.alphaMask = readWord(header + 100);
    const uint32_t caps2 = readWord(header + 108);

    // The sides are tested before classify runs. A code of 0 from it ends in describeFormat's
    // default case and fails the load.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || !describeFormat(classify(record))) {
        clear();
        return false;
    }
    cubeMap_ = (caps2 & kCaps2CubeMap) != 0;
    // Without all three signs of a volume the image is treated as flat, and the depth field is
    // ignored.
    volume_ = (caps2 & kCaps2Volume) != 0 && (flags & kFlagDepth) != 0 && depthField > 1;
    const uint32_t depth = volume_ ? depthField : 1;
    // Partial cube maps and cube faces that are not square have no GL form.
    if (depth > kMaxDepth || (cubeMap_ && ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || width != height || volume_))) {
        clear();
        return false;
    }
    // Counts the halvings of the longest side down to 1: 256x64 allows 9 levels, 256 to 1.
    uint32_t possibleLevels = 1;
    for (uint32_t side = std::max({width, height, depth}); side > 1; side /= 2)
        ++possibleLevels;
    // A missing flag or a count of zero means the first level alone.
    const uint32_t levels = (flags & kFlagMipmapCount) != 0 && mipField > 0 ? mipField : 1;
    if (levels > possibleLevels) {
        clear();
        return false;
    }

    const size_t faceCount = cubeMap_ ? 6 : 1;
    const size_t available = size - kHeaderBytes;
    size_t total = 0;
    faces_.assign(faceCount, {});
    for (auto& face : faces_) {
        face.reserve(levels);
        uint32_t w = width;
        uint32_t h = height;
        uint32_t d = depth;
        for (uint32_t level = 0; level < levels; ++level) {
            Surface surface{w, h, d, total, surfaceBytes(w, h, d)};
            // total never exceeds available, so the subtraction cannot wrap, whereas adding first
            // would need its own overflow check.
            if (surface.size > available - total) {
                clear();
                return false;
            }
            total += surface.size;
            face.push_back(surface);
            // Sides halve separately and stop at 1: 8x2 is followed by 4x1, 2x1 and 1x1.
            w = std::max<uint32_t>(w / 2, 1);
            h = std::max<uint32_t>(h / 2, 1);
            d = std::max<uint32_t>(d / 2, 1);
        }
    }
    // Bytes behind the last surface are not kept. The offsets in faces_ count from the start of
    // this copy.
    storage_.assign(data + kHeaderBytes, data + kHeaderBytes + total);
    if (flipVertically && !cubeMap_) {
        for (auto& face : faces_)
            for (auto& surface : face)
                flipSurface(surface);
    }
    return true;
}

void DdsImage::flipSurface(Surface& surface)
{
    // Slices of a level are equally large, so this divides evenly. Each is flipped by itself and
    // the slice order stays.
    const size_t sliceBytes = surface.size / surface.depth;
    for (uint32_t slice = 0; slice < surface.depth; ++slice) {
        uint8_t* start = storage_.data() + surface.offset + slice * sliceBytes;
        if (blockBytes_ != 0) {
            flipBlocks(start, surface.width, surface.height);
            continue;
        }
        const size_t rowBytes = size_t{surface.width} * bytesPerPixel_;
        // The height is at least 1, so bottom cannot wrap; an odd middle row stays where it is.
        for (uint32_t top = 0, bottom = surface.height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(start + top * rowBytes, start + (top + 1) * rowBytes, start + bottom * rowBytes);
    }
}

void DdsImage::flipBlocks(uint8_t* slice, uint32_t width, uint32_t height)
{
    if (height < 2)
        return;
    const size_t blocksWide = (width + 3) / 4;
    const size_t blocksHigh = (height + 3) / 4;
    const size_t rowBytes = blocksWide * blockBytes_;
    // Flipping takes two steps: rows within each block here, then whole block rows below. At
    // height 8, row 0 first moves to row 3 and then, with its block, to row 7.
    for (size_t i = 0; i < blocksWide * blocksHigh; ++i) {
        uint8_t* block = slice + i * blockBytes_;
        if (format_ == kFormatDXT1) {
            flipColorBlock(block, height);
            continue;
        }
        // Both 16-byte formats put 8 bytes of alpha before a color block laid out as in DXT1.
        if (format_ == kFormatDXT3)
            flipExplicitAlphaBlock(block, height);
        else
            flipInterpolatedAlphaBlock(block, height);
        flipColorBlock(block + 8, height);
    }
    for (size_t top = 0, bottom = blocksHigh - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(slice + top * rowBytes, slice + (top + 1) * rowBytes, slice + bottom * rowBytes);
}

}  // namespace dds
