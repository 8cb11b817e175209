#pragma once
// The Direct3D 9 buffer of a shell: the vertex records of its faces and an index buffer over them (16-bit up
// to 65535 vertices, else 32-bit), of the triangles, or of the line segments or points of a line or point
// shell (primitiveKind). Two-sided buffers hold the front triangles, then the back ones. A face buffer may
// keep a second index buffer of the shell's edges for the edge pass. The
// render state lists every buffer it made and drops their device buffers before the device goes; a buffer
// deletes itself at its last release.

#include "platform/d3d9/D3D9.h"
#include "traversal/GRenderStateTypes.h"
#include "traversal/GVertexBuffer.h"

#include <cstdint>

class GDX9RenderState;

class GDX9VertexBuffer : public GVertexBuffer {
    RT_DECLARE_TYPE(GDX9VertexBuffer);

    static GDX9VertexBuffer* create(GDX9RenderState* state);
    ~GDX9VertexBuffer() override;

    bool isValid() const override { return vertexBuffer != nullptr && indexBuffer != nullptr; }
    void releaseDeviceResources() override;

    bool isDX9Buffer() const override { return true; }
    int32_t lockVertexBuffer(uint32_t flags, const void** data) override;
    void unlockVertexBuffer() override;
    void unlockIndexBuffer() override;
    int32_t bufferVertexCount() const override { return vertexCount; }
    int32_t bufferIndexCount() const override { return indexCount; }
    int32_t stride() const override { return vertexStride; }
    uint32_t vertexFormat() const override { return fvf; }
    // Only triangle indexes are read back: line and point buffers answer -1.
    int32_t lockIndexBuffer(uint32_t flags, const void** data) override;
    bool isTwoSided() const override { return twoSided; }

    // The render state went: nothing of its device is touched any more.
    void detach() { renderState = nullptr; }

    GDX9RenderState* renderState = nullptr;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    uint32_t fvf = 0;
    int32_t vertexStride = 0;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    // kPrimitiveTriangleList, kPrimitiveLineList or kPrimitivePoints: what indexBuffer lists.
    int32_t primitiveKind = kPrimitiveTriangleList;
    // The edge pairs over the records (16-bit up to 65535 vertices, else 32-bit); null until an edge pass.
    IDirect3DIndexBuffer9* edgeIndexBuffer = nullptr;
    int32_t edgeIndexCount = 0;
    bool twoSided = false;
    // One record per vertex under the shell's triangle list, rather than one per triangle corner.
    bool perVertex = false;
    // The current colour when the records were filled.
    uint32_t filledColor = 0xFFFFFFFFu;

private:
    explicit GDX9VertexBuffer(GDX9RenderState* state) : renderState(state) {}
};
