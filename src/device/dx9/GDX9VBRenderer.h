#pragma once
// Vertex-buffer operations of the Direct3D 9 render state: dynamic buffers (the particle ring's), index
// buffers of 16 and 32 bits, locks and releases. Failed calls are reported under the renderer's source
// name. Made for the operations of one draw; the render state must outlive it.

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <span>

class GDX9RenderState;
class GDX9VertexBuffer;
class GVertexBuffer;

class GDX9VBRenderer {
public:
    static constexpr const char* kSourceFile = "..\\..\\out\\video\\dx9\\dx9vbrenderer";
    // Position, packed colour and one pair of coordinates.
    static constexpr uint32_t kDynamicFvf = 0x142;
    static constexpr int32_t kDynamicStride = 24;

    explicit GDX9VBRenderer(GDX9RenderState& state) : state_(state) {}
    GDX9VBRenderer(const GDX9VBRenderer&) = delete;
    GDX9VBRenderer& operator=(const GDX9VBRenderer&) = delete;

    // What a shell's buffer needs before it draws.
    enum class Check { current, refill, rebuild };
    // A buffer missing, made elsewhere or lost, one asked to be made anew (recreate), or one of another
    // format, sidedness or too few vertices is rebuilt; changed values (stale) or another current colour
    // baked into its records are refilled.
    Check validate(const GDX9VertexBuffer* buffer, uint32_t fvf, bool twoSided, int32_t vertexCount, bool stale,
                   bool recreate) const;
    // Makes held (reusing the object it holds) a buffer of records for vertexCount vertices (twice as many
    // two-sided) with the triangle list indices; two-sided lists add every triangle turned over on the
    // second copy. Indexes are 16-bit up to 65535 vertices. False (held released and cleared) when the
    // counts are out of range or the device refuses.
    bool create(GVertexBuffer*& held, std::span<const uint32_t> records, int32_t vertexCount, uint32_t fvf,
                int32_t stride, std::span<const int32_t> indices, bool twoSided, bool dynamic);
    // Writes the records again; false when they do not fit or the lock fails.
    bool refill(GDX9VertexBuffer& buffer, std::span<const uint32_t> records);
    // Draws the buffer's triangles; 1, or -1 when a call failed.
    int32_t draw(GDX9VertexBuffer& buffer);

    // Makes buffer (or drops the device buffers of the one held) a dynamic write-only buffer of count
    // records of kDynamicFvf in the default pool. On failure the buffer is released and cleared.
    bool createDynamicBuffer(GDX9VertexBuffer*& buffer, int32_t count);
    // Replaces the buffer's index buffer by one holding indices; the first failing result, else the unlock's.
    HRESULT setIndices16(GDX9VertexBuffer& buffer, std::span<const uint16_t> indices);
    HRESULT createIndexBuffer32(GDX9VertexBuffer& buffer, std::span<const uint32_t> indices);
    // Locks the whole vertex buffer; false (the result in the state's lastResult) when it fails.
    bool lockBuffer(GDX9VertexBuffer& buffer, void** data, uint32_t flags = 0);
    bool unlockBuffer(GDX9VertexBuffer& buffer);
    // Drops the buffer's device buffers; true.
    bool releaseBuffer(GDX9VertexBuffer* buffer);

private:
    template <class Index>
    HRESULT fillIndexBuffer(GDX9VertexBuffer& buffer, std::span<const Index> indices, D3DFORMAT format);

    GDX9RenderState& state_;
};
