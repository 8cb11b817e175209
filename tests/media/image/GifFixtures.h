#pragma once
// Small GIF files written byte by byte for the decoder tests. The image data uses literal codes only, with
// the code width following the decoder's table growth, so any index stream can be written.

#include <cstdint>
#include <vector>

namespace giftest {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
};

struct Image {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // Indices top row first, as the picture shows them.
    Bytes pixels;
    bool interlaced = false;
    std::vector<Rgb> localTable;
    int minimumCodeSize = 2;
    bool leadingClear = true;
    // A clear code after this many pixels; 0 for none.
    int clearEvery = 0;
};

class Writer {
public:
    Writer(int width, int height, const std::vector<Rgb>& globalTable, int background = 0,
           const char* version = "GIF89a")
    {
        for (int i = 0; i < 6; ++i)
            out.push_back(static_cast<uint8_t>(version[i]));
        put16(width);
        put16(height);
        out.push_back(static_cast<uint8_t>(globalTable.empty() ? 0 : 0x80 | tableBits(globalTable.size())));
        out.push_back(static_cast<uint8_t>(background));
        out.push_back(0);
        putTable(globalTable);
    }

    Writer& control(int disposal, int delay, int transparent = -1)
    {
        out.insert(out.end(), {0x21, 0xF9, 4});
        out.push_back(static_cast<uint8_t>(disposal << 2 | (transparent >= 0 ? 1 : 0)));
        put16(delay);
        out.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
        out.push_back(0);
        return *this;
    }

    Writer& comment()
    {
        out.insert(out.end(), {0x21, 0xFE, 3, 'h', 'i', '!', 0});
        return *this;
    }

    Writer& image(const Image& image)
    {
        out.push_back(0x2C);
        put16(image.left);
        put16(image.top);
        put16(image.width);
        put16(image.height);
        uint8_t packed = image.interlaced ? 0x40 : 0;
        if (!image.localTable.empty())
            packed |= static_cast<uint8_t>(0x80 | tableBits(image.localTable.size()));
        out.push_back(packed);
        putTable(image.localTable);
        out.push_back(static_cast<uint8_t>(image.minimumCodeSize));
        putData(codes(image));
        return *this;
    }

    // An image whose code stream is given as packed bytes.
    Writer& rawImage(int width, int height, int minimumCodeSize, const Bytes& data)
    {
        out.push_back(0x2C);
        put16(0);
        put16(0);
        put16(width);
        put16(height);
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(minimumCodeSize));
        putData(data);
        return *this;
    }

    Bytes finish()
    {
        out.push_back(0x3B);
        return out;
    }

    Bytes out;

private:
    static int tableBits(size_t size)
    {
        int bits = 0;
        while ((size_t{2} << bits) < size)
            ++bits;
        return bits;
    }

    void put16(int value)
    {
        out.push_back(static_cast<uint8_t>(value & 0xFF));
        out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
    }

    void putTable(const std::vector<Rgb>& table)
    {
        if (table.empty())
            return;
        const size_t size = size_t{2} << tableBits(table.size());
        for (size_t i = 0; i < size; ++i) {
            const Rgb c = i < table.size() ? table[i] : Rgb{0, 0, 0};
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    }

    static Bytes order(const Image& image)
    {
        if (!image.interlaced)
            return image.pixels;
        Bytes ordered;
        static const int kStart[4] = {0, 4, 2, 1};
        static const int kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < image.height; y += kStep[pass])
                ordered.insert(ordered.end(), image.pixels.begin() + y * image.width,
                               image.pixels.begin() + (y + 1) * image.width);
        return ordered;
    }

    // LSB-first packed codes.
    static Bytes codes(const Image& image)
    {
        Bytes data;
        uint32_t bits = 0;
        int count = 0;
        const int clear = 1 << image.minimumCodeSize;
        int size = image.minimumCodeSize + 1;
        int next = clear + 2;
        int limit = 2 * clear;
        bool fresh = true;
        const auto emit = [&](int code) {
            bits |= static_cast<uint32_t>(code) << count;
            count += size;
            while (count >= 8) {
                data.push_back(static_cast<uint8_t>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        const auto reset = [&] {
            size = image.minimumCodeSize + 1;
            next = clear + 2;
            limit = 2 * clear;
            fresh = true;
        };
        if (image.leadingClear)
            emit(clear);
        int sinceClear = 0;
        for (uint8_t index : order(image)) {
            if (image.clearEvery > 0 && sinceClear == image.clearEvery) {
                emit(clear);
                reset();
                sinceClear = 0;
            }
            emit(index);
            ++sinceClear;
            // The decoder adds a table entry for every code after the first.
            if (fresh) {
                fresh = false;
            } else if (next < 4096) {
                ++next;
                if (next >= limit && limit < 4096) {
                    limit *= 2;
                    ++size;
                }
            }
        }
        emit(clear + 1);
        if (count > 0)
            data.push_back(static_cast<uint8_t>(bits & 0xFF));
        return data;
    }

    void putData(const Bytes& data)
    {
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }
};

inline std::vector<Rgb> fourColours()
{
    return {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
}

inline Image pattern(int width, int height, int left = 0, int top = 0)
{
    Image image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i)
        image.pixels.push_back(static_cast<uint8_t>((i * 7 + i / width) % 4));
    return image;
}

}  // namespace giftest
