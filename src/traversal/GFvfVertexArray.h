#pragma once

// Interleaved vertices described by flexible-vertex-format flags: 0x2 position (3 floats), 0x10 normal
// (3 floats), 0x40 diffuse and 0x80 specular colour (4 bytes each), bits 8 to 11 the number of
// texture-coordinate sets, and for set i the two bits at 16 + 2i: 1 three components, 2 four, 3 one,
// 0 two. All coordinates are floats; the parts follow each other in that order.

#include <cstdint>

class GFvfVertexArray {
public:
    static constexpr uint32_t kPosition = 0x2;
    static constexpr uint32_t kNormal = 0x10;
    static constexpr uint32_t kDiffuse = 0x40;
    static constexpr uint32_t kSpecular = 0x80;
    static constexpr int32_t kMaxTexCoordSets = 8;

    const void* data = nullptr;
    uint32_t format = 0;
    int32_t stride = 0;
    int32_t vertexCount = 0;

    int32_t texCoordSets() const
    {
        const auto sets = static_cast<int32_t>((format >> 8) & 0xF);
        return sets < kMaxTexCoordSets ? sets : kMaxTexCoordSets;
    }
    int32_t texCoordComponents(int32_t set) const
    {
        switch ((format >> (16 + 2 * set)) & 0x3) {
        case 1:
            return 3;
        case 2:
            return 4;
        case 3:
            return 1;
        default:
            return 2;
        }
    }
    int32_t normalOffset() const { return (format & kPosition) != 0 ? 12 : 0; }
    int32_t diffuseOffset() const { return normalOffset() + ((format & kNormal) != 0 ? 12 : 0); }
    // Byte offset of texture-coordinate set within a vertex.
    int32_t texCoordOffset(int32_t set) const
    {
        int32_t offset = normalOffset() + ((format & kNormal) != 0 ? 12 : 0);
        offset += (format & kDiffuse) != 0 ? 4 : 0;
        offset += (format & kSpecular) != 0 ? 4 : 0;
        for (int32_t s = 0; s < set; ++s)
            offset += 4 * texCoordComponents(s);
        return offset;
    }
    // Bytes of one vertex as the flags describe it.
    int32_t vertexBytes() const { return texCoordOffset(texCoordSets()); }
};
