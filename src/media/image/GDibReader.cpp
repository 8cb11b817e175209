#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "media/image/GFileCloser.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/posix/PosixFile.h"

namespace {

uint32_t little32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint16_t little16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

int32_t dibError(const char* text, int32_t value, int32_t result)
{
    std::fprintf(stderr, "Error on %s = %d\n", text, value);
    return result;
}

constexpr uint32_t kKeep1Bit = 0x2;
constexpr uint32_t kKeep4Bit = 0x8;

// Packed rows (1-bit or 4-bit) widened to one index a byte in place, last row first so that no row is
// overwritten before it was read.
void widenRows(GImageBuffer& buffer, int32_t bits)
{
    const int32_t width = buffer.width;
    const int32_t height = buffer.height;
    const size_t packedPitch = static_cast<size_t>(buffer.pitch);
    std::vector<uint8_t> packed(packedPitch);
    std::vector<uint8_t> wide(packedPitch * 8);
    for (int32_t y = height - 1; y >= 0; --y) {
        std::memcpy(packed.data(), buffer.pixels + static_cast<size_t>(y) * packedPitch, packedPitch);
        if (bits == 1) {
            GImageBuffer::expandBits(packed.data(), packedPitch, wide.data());
        } else {
            for (size_t i = 0; i < packedPitch; ++i) {
                wide[2 * i] = packed[i] >> 4;
                wide[2 * i + 1] = packed[i] & 0x0F;
            }
        }
        std::memcpy(buffer.pixels + static_cast<size_t>(y) * static_cast<size_t>(width), wide.data(),
                    static_cast<size_t>(width));
    }
}

}  // namespace

int32_t readDibFile(GImageBuffer& buffer, const char* path)
{
    std::unique_ptr<std::FILE, GFileCloser> file(openRegularFileForReading(path));
    if (!file)
        return dibError("dib_read:Fail in file open", errno, -6);
    std::FILE* in = file.get();
    uint8_t fileHeader[14];
    if (std::fread(fileHeader, 1, sizeof fileHeader, in) != sizeof fileHeader)
        return dibError("dib_read:error reading file header", 0, -5);
    if (little16(fileHeader) != 0x4D42)
        return dibError("dib_read:This is not a DIB bitmap file!", 0, -5);
    const uint32_t dataOffset = little32(fileHeader + 10);
    uint8_t info[40];
    if (std::fread(info, 1, 4, in) != 4)
        return dibError("dib_read:error reading bitmap info header", 0, -5);
    const uint32_t headerSize = little32(info);
    if (headerSize == 12) {
        std::fputs("BITMAPCOREHEADER\n", stdout);
        return -8;
    }
    if (headerSize < 40 || std::fread(info + 4, 1, 36, in) != 36)
        return dibError("dib_read:error reading bitmap info header", 0, -5);

    const int32_t width = static_cast<int32_t>(little32(info + 4));
    const int32_t rawHeight = static_cast<int32_t>(little32(info + 8));
    const int32_t planes = little16(info + 12);
    const int32_t bits = little16(info + 14);
    const uint32_t compression = little32(info + 16);
    const uint32_t colorsUsed = little32(info + 32);
    if (planes != 1 || compression != 0)
        return -8;
    if (rawHeight == INT32_MIN)
        return -5;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    int32_t format = 0;
    switch (bits) {
    case 1: format = kPixelBW; break;
    case 4: format = kPixelPalette4; break;
    case 8: format = kPixelPalette8; break;
    case 16: format = kPixelX1R5G5B5Own; break;
    case 24: format = kPixelRGB; break;
    case 32: format = kPixelRGBX; break;
    default: return -8;
    }

    // At most 256 entries, and no more than the indices of a palette image can reach.
    int64_t colors = colorsUsed;
    if (colors == 0 && bits <= 8) {
        const int64_t room = int64_t{dataOffset} - int64_t{headerSize} - 14;
        if (room > 3)
            colors = room / 4;
    }
    colors = std::min<int64_t>(colors, bits <= 8 ? int64_t{1} << bits : 256);
    if (colors > 0) {
        if (buffer.allocPalette(static_cast<int32_t>(colors)) < 0)
            return -2;
        // A longer information header is skipped by its own size.
        if (std::fseek(in, 14 + static_cast<long>(headerSize), SEEK_SET) == 0) {
            for (int32_t i = 0; i < colors; ++i) {
                uint8_t entry[4];
                if (std::fread(entry, 1, 4, in) != 4)
                    break;
                buffer.setPaletteEntry(i, entry[2], entry[1], entry[0]);
            }
        }
    }

    const long position = std::ftell(in);
    const int64_t dataBytes = (position < 0 ? 0 : imageBytesLeft(in) + position) - int64_t{dataOffset};
    if (!buffer.claimFits(width, height, dataBytes, 8.0 / bits))
        return GImageBuffer::kClaimRefused;

    const bool widen1 = bits == 1 && !(buffer.loadFlags & kKeep1Bit);
    const bool widen4 = bits == 4 && !(buffer.loadFlags & kKeep4Bit);
    if (widen1 || widen4) {
        const int32_t allocated = buffer.allocate(kPixelPalette8, width, height);
        if (allocated < 0)
            return allocated;
        const int32_t described = buffer.setFormat(format, width, height);
        if (described < 0)
            return described;
    } else {
        const int32_t allocated = buffer.allocate(format, width, height);
        if (allocated < 0)
            return allocated;
    }

    // The stride comes from width and bit count: rows are padded to four bytes.
    const int64_t stride = (int64_t{width} * bits + 31) / 32 * 4;
    const size_t pitch = static_cast<size_t>(buffer.pitch);
    const int64_t padding = stride - static_cast<int64_t>(pitch);
    if (std::fseek(in, static_cast<long>(dataOffset), SEEK_SET) == 0) {
        for (int32_t i = 0; i < height; ++i) {
            const int32_t y = topDown ? height - 1 - i : i;
            if (std::fread(buffer.pixels + static_cast<size_t>(y) * pitch, 1, pitch, in) != pitch)
                break;  // the rest stays zero
            if (padding > 0 && std::fseek(in, static_cast<long>(padding), SEEK_CUR) != 0)
                break;
        }
    }

    if (widen1 || widen4) {
        widenRows(buffer, bits);
        buffer.setFormat(kPixelPalette8, width, height);
        if (widen1) {
            if (buffer.allocPalette(2) < 0)
                return -2;
            buffer.setPaletteEntry(0, 0, 0, 0);
            buffer.setPaletteEntry(1, 255, 255, 255);
        }
    }
    return 0;
}
