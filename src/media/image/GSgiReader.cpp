#include <algorithm>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/GString.h"
#include "media/image/GFileCloser.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/posix/PosixFile.h"

namespace {

constexpr long kHeaderSize = 512;

// One open SGI file: header values, row buffers and, for run-length files, the row tables.
struct GSgiImage {
    uint16_t magic = 0;
    uint16_t storage = 0;
    uint16_t dimension = 0;
    uint16_t xsize = 0;
    uint16_t ysize = 0;
    uint16_t zsize = 0;
    std::unique_ptr<std::FILE, GFileCloser> file;
    long fileSize = 0;
    // Compressed input of one row, then one buffer per channel; zeroed so short reads never show old memory.
    std::vector<uint8_t> input;
    std::vector<uint8_t> channels[4];
    long tableEnd = 0;
    std::vector<uint32_t> rowStart;
    std::vector<uint32_t> rowLength;

    bool runLength() const { return (storage >> 8) == 1; }
};

uint16_t swap16(uint16_t value)
{
    return static_cast<uint16_t>(value >> 8 | value << 8);
}

uint32_t swap32(uint32_t value)
{
    return value >> 24 | (value >> 8 & 0xFF00u) | (value << 8 & 0xFF0000u) | value << 24;
}

int32_t sgiOpen(GSgiImage& image, const wchar_t* path, GImageBuffer& buffer)
{
    image.file.reset(path ? openRegularFileForReading(stringToUtf8(path).c_str()) : nullptr);
    if (!image.file)
        return -6;
    std::FILE* file = image.file.get();
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -6;
    image.fileSize = std::ftell(file);
    std::rewind(file);
    uint16_t header[6];
    if (std::fread(header, 1, sizeof header, file) != sizeof header)
        return -6;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(header);
    // The file is big-endian; a magic that reads as 0x01 0xDA asks for swapped values (on little-endian hosts).
    const bool swap = bytes[0] == 0x01 && bytes[1] == 0xDA && header[0] != 474;
    for (uint16_t& value : header)
        value = swap ? swap16(value) : value;
    image.magic = header[0];
    image.storage = header[1];
    image.dimension = header[2];
    image.xsize = header[3];
    image.ysize = header[4];
    image.zsize = header[5];
    // A file too short for the pixels its header claims is refused before a buffer of that size is made:
    // a verbatim file holds every sample, a run-length file at least a table entry pair per row and channel
    // (rows may share their runs).
    const int64_t channels = std::max<int64_t>(image.zsize, 1);
    const double pixelsPerByte = image.runLength() ? image.xsize / (8.0 * channels) : 1.0 / channels;
    if (!buffer.claimFits(image.xsize, image.ysize, image.fileSize - kHeaderSize, pixelsPerByte))
        return GImageBuffer::kClaimRefused;
    try {
        image.input.assign(size_t{256} * image.xsize, 0);
        for (auto& channel : image.channels)
            channel.assign(image.xsize, 0);
    } catch (const std::bad_alloc&) {
        return -6;
    }
    if (!image.runLength())
        return 0;
    const size_t count = size_t{image.ysize} * image.zsize;
    image.tableEnd = kHeaderSize + static_cast<long>(2 * count * 4);
    // Tables sized by the header alone must not reach past the file.
    if (image.tableEnd > image.fileSize)
        return -6;
    try {
        image.rowStart.assign(count, 0);
        image.rowLength.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return -6;
    }
    if (std::fseek(file, kHeaderSize, SEEK_SET) != 0 ||
        std::fread(image.rowStart.data(), 4, count, file) != count ||
        std::fread(image.rowLength.data(), 4, count, file) != count)
        return -6;
    for (size_t i = 0; i < count; ++i) {
        if (swap) {
            image.rowStart[i] = swap32(image.rowStart[i]);
            image.rowLength[i] = swap32(image.rowLength[i]);
        }
    }
    return 0;
}

void sgiReadRow(GSgiImage& image, int32_t y, int32_t z, std::vector<uint8_t>& row)
{
    const size_t index = static_cast<size_t>(y) + static_cast<size_t>(z) * image.ysize;
    std::FILE* file = image.file.get();
    std::fill(row.begin(), row.end(), uint8_t{0});
    if (!image.runLength()) {
        const long offset = kHeaderSize + static_cast<long>(index * image.xsize);
        if (std::fseek(file, offset, SEEK_SET) == 0)
            std::fread(row.data(), 1, row.size(), file);
        return;
    }
    if (index >= image.rowStart.size())
        return;
    const uint32_t start = image.rowStart[index];
    if (start >= static_cast<uint32_t>(image.fileSize) || std::fseek(file, static_cast<long>(start), SEEK_SET) != 0)
        return;
    // A stored length beyond the input buffer is cut to it.
    const size_t wanted = std::min<size_t>(image.rowLength[index], image.input.size());
    const size_t length = std::fread(image.input.data(), 1, wanted, file);
    const uint8_t* in = image.input.data();
    const uint8_t* end = in + length;
    uint8_t* out = row.data();
    uint8_t* outEnd = out + row.size();
    while (in < end && out < outEnd) {
        const uint8_t pixel = *in++;
        size_t count = pixel & 0x7F;
        if (count == 0)
            break;
        count = std::min<size_t>(count, static_cast<size_t>(outEnd - out));
        if (pixel & 0x80) {
            count = std::min<size_t>(count, static_cast<size_t>(end - in));
            std::memcpy(out, in, count);
            in += count;
        } else {
            if (in == end)
                break;
            std::memset(out, *in++, count);
        }
        out += count;
    }
}

}  // namespace

int32_t readSgiFile(GImageBuffer& buffer, const wchar_t* path)
{
    GSgiImage image;
    const int32_t opened = sgiOpen(image, path, buffer);
    if (opened < 0)
        return opened;
    const int32_t format = image.zsize == 1   ? kPixelGray
                           : image.zsize == 2 ? kPixelGrayAlpha
                           : image.zsize == 3 ? kPixelRGB
                                              : kPixelRGBA;
    const int32_t allocated = buffer.allocate(format, image.xsize, image.ysize);
    if (allocated < 0)
        return allocated;
    const int32_t samples = buffer.bytesPerPixel;
    for (int32_t y = 0; y < image.ysize; ++y) {
        for (int32_t z = 0; z < 4; ++z)
            if (z == 0 || image.zsize > z)
                sgiReadRow(image, y, z, image.channels[z]);
        uint8_t* row = buffer.pixels + static_cast<size_t>(y) * static_cast<size_t>(buffer.pitch);
        for (int32_t x = 0; x < image.xsize; ++x)
            for (int32_t c = 0; c < samples; ++c)
                row[static_cast<size_t>(x) * samples + c] = image.channels[c][static_cast<size_t>(x)];
    }
    return allocated;
}
