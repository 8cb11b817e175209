#pragma once

// Names, bits and byte sizes of Direct3D 9 surface formats, for diagnostics and texture-memory accounting.
// A format is a Direct3D 9 format number or a four-character code (its characters from the low byte up).

#include <cstdint>

constexpr uint32_t textureFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// One row of the format table; category and alpha describe the format for readers of the table.
struct GTextureFormatRow {
    uint32_t code;
    const char* name;
    const char* category;
    bool hasAlpha;
    uint32_t bits;
};

// The first row with that code, or null.
const GTextureFormatRow* findTextureFormat(uint32_t code);

// Room for the name of an unlisted four-character code: four characters, padded on the left, and the end.
struct GTextureFormatNameBuffer {
    char text[10] = {};
};

// The row's name; for an unlisted code of 256 or more its four characters, written into the caller's
// buffer (so concurrent callers never share storage); otherwise null.
const char* textureFormatName(uint32_t code, GTextureFormatNameBuffer& buffer);
// Bits per pixel of a listed format, else 0.
uint32_t textureFormatBits(uint32_t code);
// Bytes of one surface: DXT1 eight bytes and DXT2 to DXT5 sixteen bytes a 4 x 4 block, other formats
// width x bits x height / 8 (0 for unlisted formats). 64-bit so that large surfaces do not wrap.
uint64_t textureSurfaceBytes(uint32_t code, uint32_t width, uint32_t height);

// The part of a device surface description the sizes need.
struct GTextureSurfaceDesc {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Level 0's bytes, then each further level a quarter of the one before, for up to `levels` levels; stops
// once a level's size reaches 0.
uint64_t textureMipChainBytes(const GTextureSurfaceDesc& surface, uint32_t levels);
