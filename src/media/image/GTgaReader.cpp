#include <algorithm>

#include <cstdio>
#include <cstring>
#include <memory>

#include "media/image/GFileCloser.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/posix/PosixFile.h"

namespace {

struct TgaHeader {
    int32_t idLength = 0;
    int32_t mapType = 0;
    int32_t imageType = 0;
    int32_t mapFirst = 0;
    int32_t mapLength = 0;
    int32_t mapEntrySize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelSize = 0;
    int32_t descriptor = 0;
};

// The state of one load: the colour map, the run-length packet and the last pixel read.
class TgaDecoder {
public:
    explicit TgaDecoder(std::FILE* file) : file_(file) {}

    bool failed() const { return failed_; }

    uint8_t getByte()
    {
        const int c = std::fgetc(file_);
        if (c == EOF) {
            if (!failed_)
                std::fprintf(stderr, "%s: ", "EOF / read error");
            failed_ = true;
            return 0;
        }
        return static_cast<uint8_t>(c);
    }

    int32_t get16()
    {
        const int32_t lo = getByte();
        return lo | getByte() << 8;
    }

    void readHeader(TgaHeader& header)
    {
        header.idLength = getByte();
        header.mapType = getByte();
        header.imageType = getByte();
        header.mapFirst = get16();
        header.mapLength = get16();
        header.mapEntrySize = getByte();
        get16();  // x origin
        get16();  // y origin
        header.width = get16();
        header.height = get16();
        header.pixelSize = getByte();
        header.descriptor = getByte();
    }

    static uint8_t scale5(int32_t value) { return static_cast<uint8_t>((value * 255 + 15) / 31); }

    void read16(uint8_t rgb[3], int32_t& raw)
    {
        const int32_t lo = getByte();
        const int32_t hi = getByte();
        raw = hi * 256 + lo;
        rgb[0] = scale5((hi >> 2) & 0x1F);
        rgb[1] = scale5(((hi & 3) << 3) | (lo >> 5));
        rgb[2] = scale5(lo & 0x1F);
    }

    void readMapEntry(int32_t size, uint8_t rgb[3])
    {
        int32_t raw = 0;
        switch (size) {
        case 8:
            rgb[0] = rgb[1] = rgb[2] = getByte();
            break;
        case 15:
        case 16:
            read16(rgb, raw);
            break;
        case 24:
        case 32:
            rgb[2] = getByte();
            rgb[1] = getByte();
            rgb[0] = getByte();
            if (size == 32)
                getByte();
            break;
        default:
            std::fprintf(stderr, "unknown colormap pixel size (#2) - %d\n", size);
            break;
        }
    }

    void readPixel(int32_t size, uint8_t* out)
    {
        if (nextPacket()) {
            switch (size) {
            case 8:
                last_[0] = last_[1] = last_[2] = getByte();
                lastRaw_ = last_[0];
                break;
            case 15:
            case 16:
                read16(last_, lastRaw_);
                break;
            case 24:
                last_[2] = getByte();
                last_[1] = getByte();
                last_[0] = getByte();
                lastRaw_ = 0;
                break;
            default:
                std::fprintf(stderr, "unknown pixel size (#2) - %d\n", size);
                break;
            }
        }
        if (mapped) {
            // The map has 256 entries; larger raw values read as black.
            static constexpr uint8_t kBlack[3] = {0, 0, 0};
            std::memcpy(out, lastRaw_ >= 0 && lastRaw_ < 256 ? map[lastRaw_] : kBlack, 3);
        } else {
            std::memcpy(out, last_, 3);
        }
    }

    void readPixelRgba(int32_t size, uint8_t* out)
    {
        if (nextPacket()) {
            if (size == 32 || size == 24) {
                last_[2] = getByte();
                last_[1] = getByte();
                last_[0] = getByte();
                last_[3] = size == 32 ? getByte() : 255;
            } else {
                std::fprintf(stderr, "unknown pixel size (#2) - %d\n", size);
            }
        }
        std::memcpy(out, last_, 4);
    }

    bool runLength = false;
    bool mapped = false;
    uint8_t map[256][3] = {};

private:
    // Whether a new pixel must be read: a packet byte starts a raw or repeat packet; packets run across rows.
    bool nextPacket()
    {
        if (!runLength)
            return true;
        if (count_ == 0) {
            const int32_t packet = getByte();
            repeat_ = (packet & 0x80) != 0;
            count_ = packet & 0x7F;
            return true;
        }
        --count_;
        return !repeat_;
    }

    std::FILE* file_;
    bool failed_ = false;
    int32_t count_ = 0;
    bool repeat_ = false;
    uint8_t last_[4] = {0, 0, 0, 0};
    int32_t lastRaw_ = 0;
};

}  // namespace

int32_t readTgaFile(GImageBuffer& buffer, const char* path)
{
    std::unique_ptr<std::FILE, GFileCloser> file(openRegularFileForReading(path));
    if (!file)
        return -1;
    TgaDecoder decoder(file.get());
    TgaHeader header;
    decoder.readHeader(header);
    for (int32_t i = 0; i < header.idLength; ++i)
        decoder.getByte();
    if (decoder.failed())
        return -1;

    int32_t format = kPixelRGB;
    const int32_t type = header.imageType;
    if (type == 1 || type == 9 || type == 32 || type == 33) {
        if (header.mapType != 1) {
            std::fprintf(stderr, "mapped image (type %d) with color map type != 1\n", type);
            return -1;
        }
        decoder.mapped = true;
        const int32_t entry = header.mapEntrySize;
        if (entry != 8 && entry != 15 && entry != 16 && entry != 24 && entry != 32) {
            std::fprintf(stderr, "unknown colormap pixel size - %d\n", entry);
            return -1;
        }
    } else if (header.pixelSize == 32) {
        format = kPixelRGBA;
    } else if (header.pixelSize != 8 && header.pixelSize != 15 && header.pixelSize != 16 && header.pixelSize != 24) {
        std::fprintf(stderr, "unknown pixel size - %d\n", header.pixelSize);
        return -1;
    }

    if (header.mapType != 0) {
        const int32_t sum = header.mapFirst + header.mapLength + 1;
        if (sum >= 256) {
            std::fprintf(stderr, "too many colors - %d\n", sum);
            return -1;
        }
        if (buffer.allocPalette(header.mapFirst + header.mapLength) < 0)
            return -1;
        for (int32_t i = header.mapFirst; i < header.mapFirst + header.mapLength; ++i) {
            uint8_t* rgb = decoder.map[i];
            decoder.readMapEntry(header.mapEntrySize, rgb);
            buffer.setPaletteEntry(i, rgb[0], rgb[1], rgb[2]);
        }
    }

    decoder.runLength = type == 9 || type == 10 || type == 11;
    // A raw pixel takes its bytes of the file; a run-length packet of one pixel's bytes gives up to 128.
    const int32_t pixelBytes = std::max((header.pixelSize + 7) / 8, 1);
    const double pixelsPerByte = decoder.runLength ? 128.0 / (1 + pixelBytes) : 1.0 / pixelBytes;
    if (!buffer.claimFits(header.width, header.height, imageBytesLeft(file.get()), pixelsPerByte))
        return GImageBuffer::kClaimRefused;
    // Every row is written or the read fails.
    if (buffer.allocate(format, header.width, header.height, false) < 0 || !buffer.pixels)
        return -1;

    const int32_t interleave = (header.descriptor >> 6) & 3;
    const int32_t step = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
    const bool topFirst = (header.descriptor & 0x20) != 0;
    int32_t counter = 0;
    int32_t base = 0;
    for (int32_t i = 0; i < header.height; ++i) {
        const int32_t target = topFirst ? counter : header.height - 1 - counter;
        uint8_t* row = buffer.pixels + static_cast<size_t>(target) * static_cast<size_t>(buffer.pitch);
        for (int32_t x = 0; x < header.width; ++x) {
            if (format == kPixelRGBA)
                decoder.readPixelRgba(header.pixelSize, row + 4 * static_cast<size_t>(x));
            else
                decoder.readPixel(header.pixelSize, row + 3 * static_cast<size_t>(x));
        }
        if (decoder.failed())
            return -1;
        counter += step;
        if (counter >= header.height)
            counter = ++base;
    }
    return 0;
}
