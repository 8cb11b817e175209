#include <bit>
#include <cstdio>

#include "media/image/GImageBuffer.h"

namespace {

constexpr int32_t kR8G8B8G8 = pixelFormatFourCC('R', 'G', 'B', 'G');
constexpr int32_t kG8R8G8B8 = pixelFormatFourCC('G', 'R', 'G', 'B');
constexpr int32_t kMulti2Argb8 = pixelFormatFourCC('M', 'E', 'T', '1');

bool isDxt2To5(int32_t format)
{
    return format == kPixelDXT2 || format == kPixelDXT3 || format == kPixelDXT4 || format == kPixelDXT5;
}

}  // namespace

const GCodeName pixelFormatNames[] = {
    {-1, L"<Invalid>"},
    {0, L"NONE"},
    {1, L"BW"},
    {2, L"GRAY"},
    {13, L"GRAYA"},
    {8, L"RGB"},
    {10, L"RGBA"},
    {14, L"BGR"},
    {15, L"BGRA"},
    {16, L"BGRX"},
    {18, L"ABGR"},
    {19, L"ARGB"},
    {201, L"RGBF"},
    {202, L"RGBAF"},
    {20, L"R8G8B8"},
    {21, L"A8R8G8B8"},
    {22, L"X8R8G8B8"},
    {23, L"R5G6B5"},
    {24, L"X1R5G5B5"},
    {25, L"A1R5G5B5"},
    {26, L"A4R4G4B4"},
    {27, L"R3G3B2"},
    {28, L"A8"},
    {28, L"ALPHA"},
    {29, L"A8R3G3B2"},
    {30, L"X4R4G4B4"},
    {31, L"A2B10G10R10"},
    {32, L"A8B8G8R8"},
    {33, L"X8B8G8R8"},
    {34, L"G16R16"},
    {35, L"A2R10G10B10"},
    {36, L"A16B16G16R16"},
    {40, L"A8P8"},
    {41, L"P8"},
    {50, L"L8"},
    {51, L"A8L8"},
    {52, L"A4L4"},
    {60, L"V8U8"},
    {60, L"DSDT"},
    {60, L"BUMP"},
    {61, L"L6V5U5"},
    {62, L"X8L8V8U8"},
    {63, L"Q8W8V8U8"},
    {64, L"V16U16"},
    {67, L"A2W10V10U10"},
    {kPixelUYVY, L"UYVY"},
    {kR8G8B8G8, L"R8G8_B8G8"},
    {kPixelYUY2, L"YUY2"},
    {kG8R8G8B8, L"G8R8_G8B8"},
    {kPixelDXT1, L"DXT1"},
    {kPixelDXT2, L"DXT2"},
    {kPixelDXT3, L"DXT3"},
    {kPixelDXT4, L"DXT4"},
    {kPixelDXT5, L"DXT5"},
    {70, L"D16_LOCKABLE"},
    {71, L"D32"},
    {73, L"D15S1"},
    {75, L"D24S8"},
    {77, L"D24X8"},
    {77, L"D24"},
    {79, L"D24X4S4"},
    {80, L"D16"},
    {81, L"L16"},
    {82, L"D32F_LOCKABLE"},
    {83, L"D24FS8"},
    {100, L"VERTEXDATA"},
    {101, L"INDEX16"},
    {102, L"INDEX32"},
    {kR8G8B8G8, L"R8G8_B8G8"},
    {kG8R8G8B8, L"G8R8_G8B8"},
    {110, L"Q16W16V16U16"},
    {kMulti2Argb8, L"MULTI2_ARGB8"},
    {111, L"R16F"},
    {112, L"G16R16F"},
    {113, L"A16B16G16R16F"},
    {114, L"R32F"},
    {115, L"G32R32F"},
    {116, L"A32B32G32R32F"},
    {117, L"CxV8U8"},
    {0, L"UNKNOWN"},
    {0, nullptr},
};

int32_t bytesPerPixelOfFormat(int32_t format)
{
    switch (format) {
    case 2: case 4: case 27: case 28: case 50: case 52:
        return 1;
    case 5: case 6: case 7: case 13: case 17: case 23: case 24: case 25: case 26: case 51: case 60: case 61:
    case 70: case 73: case 80: case 81: case 101: case 111: case 117:
        return 2;
    case 8: case 14: case 20:
        return 3;
    case 9: case 10: case 15: case 16: case 18: case 19: case 21: case 22: case 32: case 33: case 34: case 62: case 63:
    case 64: case 67: case 71: case 75: case 77: case 79: case 82: case 83: case 102: case 112: case 114:
        return 4;
    case 11:
        return 6;
    case 12: case 36: case 110: case 113: case 115: case 200:
        return 8;
    case 116:
        return 16;
    default:
        return 0;
    }
}

bool pixelFormatHasAlpha(int32_t format)
{
    switch (format) {
    case 10: case 13: case 15: case 18: case 19: case 21: case 25: case 26: case 28: case 29: case 32: case 35:
    case 36: case 51: case 52: case 113: case 116: case 202:
        return true;
    default:
        return isDxt2To5(format);
    }
}

bool pixelsHaveTranslucency(int32_t format, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch)
{
    if (!pixelFormatHasAlpha(format))
        return false;
    // The alpha byte's place in a pixel of the formats with one byte of alpha.
    int32_t alphaByte = -1;
    switch (format) {
    case kPixelRGBA: case kPixelBGRA: case kPixelA8R8G8B8: case kPixelA8B8G8R8: alphaByte = 3; break;
    case kPixelGrayAlpha: case kPixelA8L8: alphaByte = 1; break;
    case kPixelA8: alphaByte = 0; break;
    default: return true;
    }
    const int32_t bytes = bytesPerPixelOfFormat(format);
    if (pixels == nullptr || width < 1 || height < 1 || pitch < int64_t{width} * bytes)
        return true;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int32_t x = 0; x < width; ++x) {
            if (row[static_cast<size_t>(x) * static_cast<size_t>(bytes) + static_cast<size_t>(alphaByte)] != 255)
                return true;
        }
    }
    return false;
}

bool pixelFormatIsLuminance(int32_t format)
{
    switch (format) {
    case 2: case 13: case 50: case 51: case 52: case 81:
        return true;
    default:
        return false;
    }
}

bool pixelFormatIsRgbNoAlpha(int32_t format)
{
    switch (format) {
    case 8: case 14: case 16: case 22: case 33:
        return true;
    default:
        return false;
    }
}

bool pixelFormatIsRgba8(int32_t format)
{
    switch (format) {
    case 10: case 15: case 18: case 19: case 21: case 32:
        return true;
    default:
        return false;
    }
}

int32_t pixelFormatChannelClass(int32_t format)
{
    switch (format) {
    case 2: case 4: case 8: case 9: case 10: case 13: case 14: case 15: case 16: case 18: case 20: case 21: case 22:
    case 28: case 32: case 33: case 50: case 51: case 60: case 62: case 63: case 117:
        return 1;
    case 11: case 12: case 36: case 64: case 70: case 80: case 81: case 101: case 110: case 111: case 112: case 113:
        return 2;
    case 67: case 71: case 75: case 77: case 79: case 82: case 83: case 102: case 114: case 115: case 116: case 200:
        return 4;
    default:
        return 0;
    }
}

int32_t bitCount(uint32_t mask)
{
    return std::popcount(mask);
}

HRESULT pixelFormatChannelBits(int32_t format, int32_t& red, int32_t& green, int32_t& blue, int32_t& alpha)
{
    auto set = [&](int32_t r, int32_t g, int32_t b, int32_t a) {
        red = r;
        green = g;
        blue = b;
        alpha = a;
        return S_OK;
    };
    switch (format) {
    case 20: case 22: return set(8, 8, 8, 0);
    case 21: return set(8, 8, 8, 8);
    case 23: return set(5, 6, 5, 0);
    case 24: return set(5, 5, 5, 0);
    case 25: return set(5, 5, 5, 1);
    case 26: return set(4, 4, 4, 4);
    case 27: return set(3, 3, 2, 0);
    case 29: return set(3, 3, 2, 8);
    case 30: return set(4, 4, 4, 0);
    case 31: case 35: case 67: return set(10, 10, 10, 2);
    case 36: case 110: case 113: return set(16, 16, 16, 16);
    case 111: return set(16, 0, 0, 0);
    case 112: return set(0, 16, 16, 0);
    case 114: return set(32, 0, 0, 0);
    case 115: return set(0, 32, 32, 0);
    case 116: return set(32, 32, 32, 32);
    default:
        set(0, 0, 0, 0);
        return E_FAIL;
    }
}

HRESULT depthFormatBits(int32_t format, int32_t& depth, int32_t& stencil)
{
    auto set = [&](int32_t d, int32_t s) {
        depth = d;
        stencil = s;
        return S_OK;
    };
    switch (format) {
    case 70: case 80: return set(16, 0);
    case 71: case 82: return set(32, 0);
    case 73: return set(16, 1);
    case 75: case 83: return set(24, 8);
    case 77: return set(24, 0);
    case 79: return set(24, 4);
    default:
        set(0, 0);
        return E_FAIL;
    }
}

int32_t pixelFormatFromDds(const GDdsPixelFormat& record, std::string& name)
{
    name.clear();
    const uint32_t bits = record.rgbBitCount;
    if ((record.flags & 0x4u) != 0) {
        for (int32_t shift = 0; shift < 32; shift += 8)
            name.push_back(static_cast<char>((record.fourCC >> shift) & 0xFFu));
        const auto code = static_cast<int32_t>(record.fourCC);
        const bool known = code == kPixelDXT1 || isDxt2To5(code) || code == kPixelYUY2 || code == kPixelUYVY;
        return known ? code : 0;
    }
    switch (record.flags) {
    case 0x2:
        name = "A8";
        return bits == 8 ? kPixelA8 : 0;
    case 0x40:
    case 0x41: {
        const bool alpha = record.flags == 0x41;
        char text[48];
        if (alpha)
            std::snprintf(text, sizeof text, "R%dG%dB%dA%d", bitCount(record.redMask), bitCount(record.greenMask),
                          bitCount(record.blueMask), bitCount(record.alphaMask));
        else
            std::snprintf(text, sizeof text, "X%dR%dG%dB%d", bitCount(record.alphaMask), bitCount(record.redMask),
                          bitCount(record.greenMask), bitCount(record.blueMask));
        name = text;
        const uint32_t alphaMask = record.alphaMask;
        if (bits == 32)
            return alphaMask == 0xFF000000u ? 21 : alphaMask == 0 ? 22 : 0;
        if (bits == 24)
            return 20;
        if (bits == 8)
            return alphaMask == 0 ? 27 : 0;
        if (bits != 16)
            return 0;
        switch (alphaMask) {
        case 0: return record.greenMask == 0x7E0 ? 23 : record.greenMask == 0x3E0 ? 24 : 0;
        case 0x8000: return 25;
        case 0xF000: return 26;
        case 0xFF00: return 29;
        default: return 0;
        }
    }
    case 0x60:
        name = "P8";
        return bits == 8 ? kPixelP8 : 0;
    case 0x20000:
        name = "L8";
        return bits == 8 ? kPixelL8 : 0;
    case 0x20001:
        if (bits == 16) {
            name = "A8L8";
            return kPixelA8L8;
        }
        if (bits == 8 && record.redMask == 0x0F && record.alphaMask == 0xF0) {
            name = "A4L4";
            return kPixelA4L4;
        }
        return 0;
    case 0x80000:
        if (bits == 16) {
            name = "V8U8";
            return kPixelV8U8;
        }
        if (bits == 32) {
            name = "V16U16";
            return kPixelV16U16;
        }
        return 0;
    case 0xC0000:
        if (bits == 16) {
            name = "L6V5U5";
            return kPixelL6V5U5;
        }
        if (bits == 32) {
            name = "X8L8V8U8";
            return kPixelX8L8V8U8;
        }
        return 0;
    default:
        return 0;
    }
}

const GDdsPixelFormat* ddsPixelFormatOf(int32_t format)
{
    auto fourCC = [](int32_t code) { return GDdsPixelFormat{32, 0x4, static_cast<uint32_t>(code), 0, 0, 0, 0, 0}; };
    static const GDdsPixelFormat r8g8b8{32, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    static const GDdsPixelFormat a8r8g8b8{32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    static const GDdsPixelFormat x8r8g8b8{32, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    static const GDdsPixelFormat r5g6b5{32, 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
    static const GDdsPixelFormat a1r5g5b5{32, 0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000};
    static const GDdsPixelFormat a4r4g4b4{32, 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000};
    static const GDdsPixelFormat dxt[5] = {fourCC(kPixelDXT1), fourCC(kPixelDXT2), fourCC(kPixelDXT3),
                                           fourCC(kPixelDXT4), fourCC(kPixelDXT5)};
    switch (format) {
    case 20: return &r8g8b8;
    case 21: return &a8r8g8b8;
    case 22: return &x8r8g8b8;
    case 23: return &r5g6b5;
    case 25: return &a1r5g5b5;
    case 26: return &a4r4g4b4;
    case kPixelDXT1: return &dxt[0];
    case kPixelDXT2: return &dxt[1];
    case kPixelDXT3: return &dxt[2];
    case kPixelDXT4: return &dxt[3];
    case kPixelDXT5: return &dxt[4];
    default: return nullptr;
    }
}
