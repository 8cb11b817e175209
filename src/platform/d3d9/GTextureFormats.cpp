#include "platform/d3d9/GTextureFormats.h"

#include <cstdio>

namespace {

constexpr const char* kUnsigned = "UNSIGNED";
constexpr const char* kLuminance = "LUMINANCE";
constexpr const char* kPalette = "PALETTE";
constexpr const char* kSigned = "SIGNED";
constexpr const char* kMixed = "MIXED";
constexpr const char* kCompressed = "COMPRESSED";
constexpr const char* kVideo = "VIDEO";
constexpr const char* kFloat = "FLOAT";
constexpr const char* kDepth = "DEPTH";

constexpr uint32_t kDxt1 = textureFourCC('D', 'X', 'T', '1');
constexpr uint32_t kDxt2 = textureFourCC('D', 'X', 'T', '2');
constexpr uint32_t kDxt3 = textureFourCC('D', 'X', 'T', '3');
constexpr uint32_t kDxt4 = textureFourCC('D', 'X', 'T', '4');
constexpr uint32_t kDxt5 = textureFourCC('D', 'X', 'T', '5');

// Searched from the top; the order is part of the table.
constexpr GTextureFormatRow kRows[] = {
    {52, "A4L4", kLuminance, true, 8},
    {28, "A8", kUnsigned, true, 8},
    {50, "L8", kLuminance, false, 8},
    {41, "P8", kPalette, false, 8},
    {27, "R3G3B2", kUnsigned, false, 8},
    {25, "A1R5G5B5", kUnsigned, true, 16},
    {26, "A4R4G4B4", kUnsigned, true, 16},
    {51, "A8L8", kLuminance, true, 16},
    {40, "A8P8", kPalette, true, 16},
    {29, "A8R3G3B2", kUnsigned, true, 16},
    {81, "L16", kLuminance, false, 16},
    {23, "R5G6B5", kUnsigned, false, 16},
    {24, "X1R5G5B5", kUnsigned, false, 16},
    {30, "X4R4G4B4", kUnsigned, false, 16},
    {20, "R8G8B8", kUnsigned, false, 24},
    {31, "A2B10G10R10", kUnsigned, true, 32},
    {35, "A2R10G10B10", kUnsigned, true, 32},
    {32, "A8B8G8R8", kUnsigned, true, 32},
    {21, "A8R8G8B8", kUnsigned, true, 32},
    {34, "G16R16", kUnsigned, false, 32},
    {33, "X8B8G8R8", kUnsigned, false, 32},
    {22, "X8R8G8B8", kUnsigned, false, 32},
    {36, "A16B16G16R16", kUnsigned, true, 64},
    {117, "CxV8U8", kSigned, false, 16},
    {60, "V8U8", kSigned, false, 16},
    {63, "Q8W8V8U8", kSigned, false, 32},
    {64, "V16U16", kSigned, false, 32},
    {110, "Q16W16V16U16", kSigned, false, 64},
    {61, "L6V5U5", kMixed, false, 16},
    {67, "A2W10V10U10", kMixed, true, 32},
    {62, "X8L8V8U8", kMixed, false, 32},
    {kDxt1, "DXT1", kCompressed, false, 4},
    {kDxt2, "DXT2", kCompressed, true, 8},
    {kDxt3, "DXT3", kCompressed, true, 8},
    {kDxt4, "DXT4", kCompressed, true, 8},
    {kDxt5, "DXT5", kCompressed, true, 8},
    {textureFourCC('G', 'R', 'G', 'B'), "G8R8_G8B8", kVideo, false, 16},
    {textureFourCC('R', 'G', 'B', 'G'), "R8G8_B8G8", kVideo, false, 16},
    {textureFourCC('U', 'Y', 'V', 'Y'), "UYVY", kVideo, false, 16},
    {textureFourCC('Y', 'U', 'Y', '2'), "YUY2", kVideo, false, 16},
    {111, "R16F", kFloat, false, 16},
    {112, "G16R16F", kFloat, false, 32},
    {113, "A16B16G16R16F", kFloat, true, 64},
    {114, "R32F", kFloat, false, 32},
    {115, "G32R32F", kFloat, false, 64},
    {116, "A32B32G32R32F", kFloat, true, 128},
    {71, "D32", kDepth, false, 32},
    {73, "D15S1", kDepth, false, 16},
    {75, "D24S8", kDepth, false, 32},
    {77, "D24X8", kDepth, false, 32},
    {79, "D24X4S4", kDepth, false, 32},
    {80, "D16", kDepth, false, 16},
    {82, "D32F_LOCKABLE", kDepth, false, 32},
    {83, "D24FS8", kDepth, false, 32},
};

}  // namespace

const GTextureFormatRow* findTextureFormat(uint32_t code)
{
    for (const GTextureFormatRow& row : kRows) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

const char* textureFormatName(uint32_t code, GTextureFormatNameBuffer& buffer)
{
    if (const GTextureFormatRow* row = findTextureFormat(code))
        return row->name;
    if (code < 256)
        return nullptr;
    const char characters[5] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                                static_cast<char>((code >> 16) & 0xFF), static_cast<char>(code >> 24), '\0'};
    std::snprintf(buffer.text, sizeof buffer.text, "%4.4s", characters);
    return buffer.text;
}

uint32_t textureFormatBits(uint32_t code)
{
    const GTextureFormatRow* row = findTextureFormat(code);
    return row != nullptr ? row->bits : 0;
}

uint64_t textureSurfaceBytes(uint32_t code, uint32_t width, uint32_t height)
{
    const uint64_t blocks = (uint64_t{width} + 3) / 4 * ((uint64_t{height} + 3) / 4);
    if (code == kDxt1)
        return blocks * 8;
    if (code == kDxt2 || code == kDxt3 || code == kDxt4 || code == kDxt5)
        return blocks * 16;
    return uint64_t{width} * textureFormatBits(code) * height / 8;
}

uint64_t textureMipChainBytes(const GTextureSurfaceDesc& surface, uint32_t levels)
{
    uint64_t total = 0;
    for (uint64_t size = textureSurfaceBytes(surface.format, surface.width, surface.height); levels > 0 && size != 0;
         --levels, size >>= 2)
        total += size;
    return total;
}
