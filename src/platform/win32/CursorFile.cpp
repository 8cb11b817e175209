/*
 * Turns the bytes of an icon, cursor or animated cursor file into the mask and colour pixels of
 * one picture. The entry points reset the result, unwrap an animated file down to its first icon
 * chunk if needed, and pass the directory on. The directory step measures the entries from their
 * own data, picks one, and hands it to the PNG or the bitmap decoder. Both decoders fill the
 * output only after their last check, so a failure code leaves the result empty. Offsets and sizes
 * from the file are compared with the bytes that remain before they are used.
 */
#include "platform/win32/CursorFile.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <png.h>

namespace {

// A bad directory, a damaged entry and a libpng error all end in this one code, so callers cannot
// tell them apart.
constexpr int32_t kFail = -6;
// Entries larger than this are not icons; they would only cost memory.
constexpr int32_t kMaxSide = 1024;

// Built from single bytes, so the data needs no alignment and the host's byte order does not
// matter.
uint16_t little16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t little32(const uint8_t* bytes)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// PNG stores its numbers with the high byte first, unlike the directory and bitmap headers around
// it.
uint32_t big32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// A view that owns nothing: the file's bytes must outlive it. Null data doubles as "no entry
// chosen" in parseDirectory.
struct Span {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

bool isPng(Span entry)
{
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return entry.size >= 8 && std::memcmp(entry.data, kSignature, 8) == 0;
}

// Size and depth of an entry as its own data states them; false when unusable.
bool describeEntry(Span entry, int32_t& width, int32_t& height, int32_t& depth)
{
    if (isPng(entry)) {
        // The signature takes 8 bytes and the chunk length 4, so the IHDR name sits at 12, the
        // width at 16 and the height at 20; 24 bytes cover them all.
        if (entry.size < 24 || std::memcmp(entry.data + 12, "IHDR", 4) != 0)
            return false;
        // Clamping to 1025 before the cast keeps a huge unsigned side from turning negative, and
        // the range test at the end still rejects it.
        width = static_cast<int32_t>(std::min<uint32_t>(big32(entry.data + 16), kMaxSide + 1));
        height = static_cast<int32_t>(std::min<uint32_t>(big32(entry.data + 20), kMaxSide + 1));
        // A PNG entry counts as 32 bits deep whatever it stores, because its decoder expands it to
        // four channels.
        depth = 32;
    } else {
        if (entry.size < 40 || little32(entry.data) < 40)
            return false;
        width = static_cast<int32_t>(little32(entry.data + 4));
        // The stored height covers the colour rows and the AND mask rows together: a 32 x 32 icon
        // states 64. A negative height stays negative after halving and is refused below.
        const int32_t doubled = static_cast<int32_t>(little32(entry.data + 8));
        height = doubled / 2;
        depth = little16(entry.data + 14);
    }
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

struct PngSource {
    Span bytes;
    size_t position = 0;
};

// Feeds libpng from memory. The position never passes the size, so the subtraction cannot wrap; a
// request for more than is left ends the decode through png_error.
void pngRead(png_structp png, png_bytep target, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->bytes.size - source->position)
        png_error(png, "icon entry cut short");
    std::memcpy(target, source->bytes.data + source->position, count);
    source->position += count;
}

void pngFail(png_structp png, png_const_charp)
{
    // libpng does not allow an error handler to return, so this jumps to the setjmp in
    // decodePngEntry, which frees the structs.
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void pngQuiet(png_structp, png_const_charp) {}

// Everything that may jump back runs here, so the caller's locals are not changed between setjmp and a jump.
void readPngRows(png_structp png, png_infop info, PngSource& source, std::vector<uint8_t>& rgba,
                 std::vector<png_bytep>& rows, int32_t& width, int32_t& height)
{
    png_set_read_fn(png, &source, pngRead);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    // The transforms bring every PNG colour type to 8-bit blue, green, red, alpha: palettes and
    // low-bit greys are expanded, 16-bit channels cut to 8, grey spread to three channels, and
    // opaque alpha added where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = static_cast<int32_t>(png_get_image_width(png, info));
    height = static_cast<int32_t>(png_get_image_height(png, info));
    // The row pointers below leave exactly width * 4 bytes per row, so any other row size would
    // make libpng write past them.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        png_error(png, "unexpected layout");
    rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    rows.resize(static_cast<size_t>(height));
    // Bottom row first.
    for (int32_t y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] =
            rgba.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
    // Reads all passes of an interlaced picture itself, which is why the pass count from
    // png_set_interlace_handling is not needed.
    png_read_image(png, rows.data());
}

int32_t decodePngEntry(Span entry, CursorBitmaps& out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png)
        return kFail;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kFail;
    }
    // The source and the vectors are built before setjmp, so a jump back skips none of their
    // destructors and the early return releases them.
    PngSource source{entry, 0};
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    int32_t width = 0;
    int32_t height = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kFail;
    }
    readPngRows(png, info, source, rgba, rows, width, height);
    png_destroy_read_struct(&png, &info, nullptr);

    out.width = width;
    out.maskHeight = height;
    out.mask.assign(rgba.size(), 0);
    // Only fully transparent pixels are masked: alpha 0 gives four 0xFF bytes, while alpha 1
    // already leaves the mask at zero.
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i + 3] == 0)
            std::memset(&out.mask[i], 0xFF, 4);
    out.color = std::move(rgba);
    return 0;
}

void setPixel(std::vector<uint8_t>& bitmap, size_t index, const uint8_t bgra[4])
{
    std::memcpy(&bitmap[index * 4], bgra, 4);
}

int32_t decodeBmpEntry(Span entry, CursorBitmaps& out)
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    // describeEntry also proves that the 40 header bytes are present, so it must run before the
    // plane count (1) and compression (0, uncompressed) are read.
    if (!describeEntry(entry, width, height, bits) || little16(entry.data + 12) != 1 || little32(entry.data + 16) != 0)
        return kFail;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return kFail;
    const size_t headerSize = little32(entry.data);
    size_t colors = 0;
    if (bits <= 8) {
        // A stated count of 0 means a full palette, and a count beyond what the depth can index is
        // cut back: at 4 bits both give 16.
        colors = little32(entry.data + 32);
        if (colors == 0 || colors > (size_t{1} << bits))
            colors = size_t{1} << bits;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // Rows are padded to 32 bits. At 24 bits a width of 17 needs 408 bits, so (408 + 31) / 32 * 4
    // gives 52 bytes; its mask row takes 4.
    const size_t colorStride = (w * static_cast<size_t>(bits) + 31) / 32 * 4;
    const size_t maskStride = (w + 31) / 32 * 4;
    // Dividing the remaining bytes by 4, the size of a palette entry, tests the room for the
    // palette without a multiplication.
    if (headerSize > entry.size || (entry.size - headerSize) / 4 < colors)
        return kFail;
    const uint8_t* palette = entry.data + headerSize;
    const size_t xorOffset = headerSize + colors * 4;
    const size_t andOffset = xorOffset + colorStride * h;
    // The first half must hold before the subtraction in the second, which would otherwise wrap.
    // After this test both lambdas can index any pixel without checks of their own.
    if (andOffset > entry.size || entry.size - andOffset < maskStride * h)
        return kFail;
    const uint8_t* xorRows = entry.data + xorOffset;
    const uint8_t* andRows = entry.data + andOffset;

    const auto colorAt = [&](size_t x, size_t y, uint8_t bgra[4]) {
        const uint8_t* row = xorRows + y * colorStride;
        size_t index = 0;
        switch (bits) {
        // The leftmost pixel is in the highest bit: x = 10 reads byte 1 shifted right by 5. At 4
        // bits the even pixel is in the high half of the byte.
        case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F; break;
        case 8: index = row[x]; break;
        case 24:
            std::memcpy(bgra, row + 3 * x, 3);
            bgra[3] = 255;
            return;
        default:
            std::memcpy(bgra, row + 4 * x, 4);
            return;
        }
        // A shortened palette can leave pixel values without an entry; those become black instead
        // of reading on into the pixel rows.
        if (index < colors) {
            std::memcpy(bgra, palette + 4 * index, 3);
        } else {
            bgra[0] = bgra[1] = bgra[2] = 0;
        }
        bgra[3] = 255;
    };
    const auto masked = [&](size_t x, size_t y) { return ((andRows[y * maskStride + x / 8] >> (7 - x % 8)) & 1) != 0; };

    static constexpr uint8_t kOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr uint8_t kZeros[4] = {0, 0, 0, 0};
    out.width = width;
    if (bits == 1) {
        // Monochrome: the mask bitmap holds the AND mask over the XOR image, and there is no colour bitmap.
        out.maskHeight = 2 * height;
        out.mask.assign(w * h * 2 * 4, 0);
        out.color.clear();
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) {
                uint8_t bgra[4];
                colorAt(x, y, bgra);
                bgra[3] = 255;
                // Rows run bottom first, so the XOR image goes into the first h rows and the AND
                // mask into the h rows after it, which places the mask above the image.
                setPixel(out.mask, y * w + x, bgra);
                setPixel(out.mask, (y + h) * w + x, masked(x, y) ? kOnes : kZeros);
            }
        }
        return 0;
    }
    out.maskHeight = height;
    out.mask.assign(w * h * 4, 0);
    out.color.assign(w * h * 4, 0);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            uint8_t bgra[4];
            colorAt(x, y, bgra);
            setPixel(out.color, y * w + x, bgra);
            setPixel(out.mask, y * w + x, masked(x, y) ? kOnes : kZeros);
        }
    }
    return 0;
}

// An icon or cursor directory: the entry nearest 32 x 32, the deepest among equals.
int32_t parseDirectory(Span file, CursorBitmaps& out)
{
    if (file.size < 6 || little16(file.data) != 0)
        return kFail;
    const uint16_t type = little16(file.data + 2);
    const size_t count = little16(file.data + 4);
    // Each directory record takes 16 bytes after the 6-byte header. Type 1 is an icon and 2 a
    // cursor.
    if ((type != 1 && type != 2) || count == 0 || (file.size - 6) / 16 < count)
        return kFail;
    Span best;
    int32_t bestDistance = std::numeric_limits<int32_t>::max();
    int32_t bestDepth = -1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = file.data + 6 + 16 * i;
        const uint32_t size = little32(record + 8);
        const uint32_t offset = little32(record + 12);
        // Written as a subtraction so that a large offset plus size cannot wrap. A record pointing
        // outside the file is skipped and the others still count.
        if (offset > file.size || size > file.size - offset)
            continue;
        const Span entry{file.data + offset, size};
        int32_t width = 0;
        int32_t height = 0;
        int32_t depth = 0;
        if (!describeEntry(entry, width, height, depth))
            continue;
        // The distance adds both sides' differences: 24 x 24 gives 16, while 16 x 16 and 48 x 48
        // both give 32, so depth decides between those. With equal depth the earlier entry stays.
        const int32_t distance = std::abs(width - 32) + std::abs(height - 32);
        if (distance < bestDistance || (distance == bestDistance && depth > bestDepth)) {
            best = entry;
            bestDistance = distance;
            bestDepth = depth;
        }
    }
    if (!best.data)
        return kFail;
    // If the chosen entry fails to decode, the whole call fails; no other entry is tried.
    return isPng(best) ? decodePngEntry(best, out) : decodeBmpEntry(best, out);
}

// RIFF "ACON": the first "icon" chunk of the "fram" list.
int32_t parseAnimated(Span file, CursorBitmaps& out)
{
    // Walks sibling chunks of a four-byte name, a size and the payload. For a list the payload
    // starts with its type, so the found span begins 12 bytes in and is 4 shorter.
    const auto findChunk = [](Span within, const char* id, const char* listType, Span& found) {
        size_t position = 0;
        while (within.size - position >= 8) {
            const uint8_t* chunk = within.data + position;
            const uint32_t size = little32(chunk + 4);
            if (size > within.size - position - 8)
                return false;
            const bool match = std::memcmp(chunk, id, 4) == 0 &&
                               (!listType || (size >= 4 && std::memcmp(chunk + 8, listType, 4) == 0));
            if (match) {
                found = listType ? Span{chunk + 12, size - 4} : Span{chunk + 8, size};
                return true;
            }
            // Payloads are padded to an even length: one of 5 bytes moves the position by 8 + 5 +
            // 1 = 14.
            position += 8 + size + (size & 1);
        }
        return false;
    };
    Span frames;
    Span icon;
    // Skips "RIFF", the size field and "ACON"; parseCursorBytes has checked that these 12 bytes
    // exist.
    const Span body{file.data + 12, file.size - 12};
    if (!findChunk(body, "LIST", "fram", frames) || !findChunk(frames, "icon", nullptr, icon))
        return kFail;
    return parseDirectory(icon, out);
}

}  // namespace

int32_t parseCursorBytes(const uint8_t* data, size_t size, CursorBitmaps& bitmaps)
{
    bitmaps = CursorBitmaps();
    if (!data)
        return kFail;
    const Span file{data, size};
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "ACON", 4) == 0)
        return parseAnimated(file, bitmaps);
    return parseDirectory(file, bitmaps);
}

int32_t loadCursorFile(const std::string& utf8Path, CursorBitmaps& bitmaps)
{
    std::ifstream in(utf8Path, std::ios::binary);
    if (!in)
        return kFail;
    // An empty file gives an empty vector, which parseCursorBytes refuses whether or not its data
    // pointer is null.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseCursorBytes(bytes.data(), bytes.size(), bitmaps);
}
