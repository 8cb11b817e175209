#pragma once
// Vertex-buffer operations of the Direct3D 9 render state: dynamic buffers (the particle ring's), index
// buffers of 16 and 32 bits, locks and releases. Failed calls are reported under the renderer's source
// name. Made for the operations of one draw; the render state must outlive it.

#include "platform/d3d9/D3D9.h"
#include "traversal/GRenderStateTypes.h"

#include <cstdint>
#include <functional>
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

    // Writes a buffer's records into the words handed over (its vertex count times its stride), which are
    // the locked buffer itself: no copy of the records is made on the way.
    using RecordWriter = std::function<void(std::span<uint32_t>)>;

    // What a shell's buffer needs before it draws.
    enum class Check { current, refill, rebuild };
    // A buffer missing, made elsewhere or lost, one asked to be made anew (recreate), or one of another
    // format, sidedness or too few vertices is rebuilt; changed values (stale) or another current colour
    // baked into its records are refilled.
    // A buffer of another primitive kind is rebuilt too.
    Check validate(const GDX9VertexBuffer* buffer, uint32_t fvf, bool twoSided, int32_t vertexCount, bool stale,
                   bool recreate, int32_t kind = kPrimitiveTriangleList) const;
    // Makes held (reusing the object it holds) a buffer of records (written by records) for vertexCount
    // vertices (twice as many two-sided) with the indices of kind (triangles, line pairs or points);
    // two-sided triangle lists add every triangle turned over on the second copy. Indexes are 16-bit up to
    // 65535 vertices. False (held released and cleared) when the counts are out of range or the device
    // refuses.
    bool create(GVertexBuffer*& held, const RecordWriter& records, int32_t vertexCount, uint32_t fvf, int32_t stride,
                std::span<const int32_t> indices, bool twoSided, bool dynamic, int32_t kind = kPrimitiveTriangleList);
    // Writes the records again (the kept edge list goes with them); false when the lock fails.
    bool refill(GDX9VertexBuffer& buffer, const RecordWriter& records);
    // Draws the buffer's primitives (triangles, line pairs or points); 1, or -1 when a call failed.
    int32_t draw(GDX9VertexBuffer& buffer);
    // Draws the edge pairs over the buffer's records, kept in its edge index buffer, made when missing.
    int32_t drawEdges(GDX9VertexBuffer& buffer, std::span<const int32_t> pairs);
    // Draws vertex pairs through an index buffer made for this draw (32-bit past 65535 records).
    int32_t drawPairs(GDX9VertexBuffer& buffer, std::span<const int32_t> pairs);
    // Draws the records of the first copy as points.
    int32_t drawPoints(GDX9VertexBuffer& buffer);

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
    // Makes target an index buffer of count indices of format, written in place by write (a pointer to the
    // first index, as uint16_t or uint32_t); the first failing result, else the unlock's.
    HRESULT fillIndexBuffer(IDirect3DIndexBuffer9*& target, size_t count, D3DFORMAT format,
                            const std::function<void(void*)>& write);
    template <class Index>
    HRESULT fillIndexBuffer(IDirect3DIndexBuffer9*& target, std::span<const Index> indices, D3DFORMAT format);
    // The indices of kind, and with twoSided every triangle again turned over on the second copy of records
    // vertices, into an index buffer of the width the vertex count needs.
    HRESULT fillListIndices(GDX9VertexBuffer& buffer, std::span<const int32_t> indices, bool twoSided,
                            int32_t records);
    // Fills target with pairs, 16-bit while the buffer's records fit, else 32-bit; false (reported at line)
    // when a pair lies outside the records or the device refuses.
    bool makePairIndices(GDX9VertexBuffer& buffer, std::span<const int32_t> pairs, IDirect3DIndexBuffer9*& target,
                         int32_t line);
    // Binds the records with indices (none for points) and draws primitives of type; -1 on failure, reported
    // at indicesLine or drawLine.
    int32_t drawIndexed(GDX9VertexBuffer& buffer, IDirect3DIndexBuffer9* indices, D3DPRIMITIVETYPE type,
                        int32_t primitives, int32_t indicesLine, int32_t drawLine);

    GDX9RenderState& state_;
};
