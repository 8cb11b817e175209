#pragma once

// The shell of a geometry node as an embedding application reads it: its faces as a count-prefixed list
// and its vertices as fixed records. Every read fails with E_FAIL while the node has no shell; only
// createShell builds one.

#include <cstdint>

#include "platform/com/ComTypes.h"

// One vertex: position, normal, colour and eight texture coordinates of three floats each. Parts that the
// shell has no value for at that index are left as the caller passed them.
struct GShellVertex {
    static constexpr int32_t kTexCoordSets = 8;

    float position[3];
    float normal[3];
    float color[3];
    float texCoords[kTexCoordSets][3];
};

static_assert(sizeof(GShellVertex) == 33 * sizeof(float));

class IShell71 {
public:
    // Boolean answers: -1 true, 0 false.
    static constexpr int16_t kTrue = -1;
    static constexpr int16_t kFalse = 0;
    // getVertexFormat bits.
    static constexpr int32_t kFormatPositions = 0x10;
    static constexpr int32_t kFormatNormals = 0x20;
    static constexpr int32_t kFormatColors = 0x40;
    static constexpr int32_t kFormatFirstTexCoordSet = 0xF;

    // flag 0: builds the shell and answers whether one exists now; otherwise only answers whether one
    // exists, with E_NOTIMPL.
    virtual HRESULT createShell(int32_t flag, int16_t* exists) = 0;
    virtual HRESULT hasShell(int16_t* exists) = 0;
    virtual HRESULT triangulate() = 0;
    virtual HRESULT getFaceListLength(int32_t* length) = 0;
    // Faces, holes not counted.
    virtual HRESULT getFaceCount(int32_t* count) = 0;
    virtual HRESULT getVertexCount(int32_t* count) = 0;
    virtual HRESULT getVertexFormat(int32_t* format) = 0;
    // Reads outside the face list answer E_INVALIDARG and copy nothing.
    virtual HRESULT getFaceListEntry(int32_t index, int32_t* value) = 0;
    virtual HRESULT getFaceList(int32_t first, int32_t count, int32_t* destination) = 0;
    virtual HRESULT getVertex(int32_t index, GShellVertex* vertex) = 0;
    virtual HRESULT getVertices(int32_t first, int32_t count, GShellVertex* destination) = 0;
    // out = weightA * a + weightB * b for position, normal (renormalised), colour and the first two texture
    // coordinates.
    virtual HRESULT interpolateVertex(const GShellVertex* a, float weightA, const GShellVertex* b, float weightB,
                                      GShellVertex* out) = 0;

protected:
    ~IShell71() = default;
};
