#pragma once

// The OpenGL buffer of a shell: an interleaved vertex buffer and an element buffer of 32-bit indexes.
// Small shells share pool buffers (one pool per vertex layout) so that buffer switches stay rare: a
// pooled buffer holds a vertex range and an index range of its pool and refers to the pool, counted; the
// pool keeps the free ranges. A shell larger than a pool gets buffers of its own. Pools start small and
// each new pool of a layout is twice the size of the largest one before it, up to the pool limit, so a
// small world keeps small buffers and a large one still few.
//
// Also the entry of the render state's buffer list: a key and two level lists that findRenderBuffer
// selects from.

#include <cstdint>
#include <vector>

#include <GL/gl.h>

#include "traversal/GVertexBuffer.h"

class GglRenderState;

class glRenderBuffer : public GVertexBuffer {
    RT_DECLARE_TYPE(glRenderBuffer);

    // The pool limits.
    static constexpr int32_t kPoolVertexBytes = 52428800;
    static constexpr int32_t kPoolIndexBytes = 17476266;
    // The sizes of the first pool of a layout.
    static constexpr int32_t kFirstPoolVertexBytes = 256 * 1024;
    static constexpr int32_t kFirstPoolIndexBytes = 96 * 1024;
    static constexpr int32_t kMaxElements = 16;

    // Element usage codes; a texture set i is kUsageTexCoord + i.
    static constexpr int32_t kUsagePosition = 0;
    static constexpr int32_t kUsageNormal = 2;
    static constexpr int32_t kUsageColor = 3;
    static constexpr int32_t kUsageTexCoord = 8;

    struct Element {
        int32_t components = 0;
        uint32_t type = 0;
        int32_t offset = 0;
        int32_t usage = 0;
    };

    // A free byte range of a pool.
    struct Range {
        int32_t offset = 0;
        int32_t size = 0;
    };

    // (value, limit) of a level list, kept in ascending order of limit.
    struct Level {
        int32_t value = 0;
        int32_t limit = 0;
    };

    // The render state (null in tests) deletes the GL objects.
    explicit glRenderBuffer(GglRenderState* state = nullptr);
    // A heap-owned buffer, no reference taken yet.
    static glRenderBuffer* create(GglRenderState* state);
    ~glRenderBuffer() override;

    // A pooled buffer answers for its pool; an own one for its vertex buffer.
    bool isValid() const override;
    void releaseDeviceResources() override { releaseResources(); }
    // An own buffer deletes its GL buffers; a pooled one gives its ranges back to the pool and lets the
    // pool go.
    void releaseResources();

    // Appends an element at the current stride (bytes by GL type) and grows the stride; false when full.
    bool addElement(int32_t components, uint32_t type, int32_t usage);
    // Bytes of one component of a GL type: 1, 2, 4 or 8; 0 for a type it does not know.
    static int32_t typeBytes(uint32_t type);

    // First fit: a range of exactly size is removed, a larger one is shortened at its start. False
    // (offset untouched) when no free range is large enough.
    static bool takeRange(std::vector<Range>& freeList, int32_t size, int32_t& offset);
    // Gives a range back, merging it with its free neighbours; the list stays sorted by offset.
    static void giveRange(std::vector<Range>& freeList, int32_t offset, int32_t size);
    // The size of a new pool: first when there is no pool before it, else twice the largest before it,
    // doubled further until need fits, at most limit (need above limit is not pooled).
    static int32_t newPoolBytes(int32_t largest, int32_t need, int32_t first, int32_t limit);
    // Takes both ranges of a pool or neither.
    bool takeRanges(int32_t vertexBytes, int32_t indexBytes, int32_t& vertexAt, int32_t& indexAt);

    GglRenderState* renderState = nullptr;
    uint32_t vertexBuffer = 0;
    uint32_t elementBuffer = 0;
    int32_t indexCount = 0;
    int32_t dataSize = 0;
    uint32_t primitive = GL_TRIANGLES;
    // 0: no indexes, the records are drawn in order from minIndex.
    uint32_t indexType = GL_UNSIGNED_INT;
    // GL_STATIC_DRAW.
    uint32_t usageHint = 0x88E4;
    int32_t vertexOffset = 0;
    int32_t indexOffset = 0;
    int32_t minIndex = 0;
    int32_t maxIndex = 0;
    // Counted: the pool this buffer's ranges live in.
    glRenderBuffer* pool = nullptr;
    int32_t stride = 0;
    Element elements[kMaxElements];
    int32_t elementCount = 0;
    // A pool's free ranges of its vertex and element buffers; dataSize and indexBytes are their sizes.
    bool isPool = false;
    int32_t indexBytes = 0;
    std::vector<Range> freeVertexRanges;
    std::vector<Range> freeIndexRanges;
    uint32_t attributeMask = 0;

    int32_t key = 0;
    // How the shell drawer laid out the records (its own code), so that a draw needing another is rebuilt.
    int32_t layout = 0;
    // Records laid out for flat shading: the longest edge of their triangles.
    float flatEdge = 0.0f;
    std::vector<Level> levels[2];
    int32_t selection[2] = {0, 0};
};
