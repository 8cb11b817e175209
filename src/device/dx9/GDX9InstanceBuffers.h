#pragma once
// The device objects of one node's instanced draws on Direct3D 9: the vertex declaration of the shell's
// vertex format with the four per-copy elements of stream 1 (TEXCOORD8 to TEXCOORD10 and COLOR3, float4
// each), and the dynamic per-copy buffer, made anew when the number of copies changes.

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"
#include "traversal/GInstanceDraw.h"

#include <cstdint>
#include <span>

class GDX9InstanceBuffers final : public GInstanceBuffers {
public:
    static constexpr uint32_t kRecordBytes = GInstanceDraw::kRecordFloats * 4;

    GDX9InstanceBuffers() = default;
    ~GDX9InstanceBuffers() override;
    GDX9InstanceBuffers(const GDX9InstanceBuffers&) = delete;
    GDX9InstanceBuffers& operator=(const GDX9InstanceBuffers&) = delete;

    void release() override;
    // The declaration for the shell's FVF, made when missing or made for another; the failing result.
    HRESULT prepareDeclaration(IDirect3DDevice9& device, uint32_t fvf);
    // A buffer of capacity records (the default pool, else fallbackPool), then records written with a
    // discarding lock; the failing result.
    HRESULT fill(IDirect3DDevice9& device, D3DPOOL fallbackPool, int32_t capacity, std::span<const float> records);

    IDirect3DVertexDeclaration9* declaration() const { return declaration_; }
    IDirect3DVertexBuffer9* copies() const { return copies_; }
    // Bytes of one vertex of stream 0.
    uint32_t vertexStride() const { return vertexStride_; }

private:
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    IDirect3DVertexBuffer9* copies_ = nullptr;
    uint32_t fvf_ = 0;
    uint32_t vertexStride_ = 0;
    int32_t capacity_ = 0;
};

// The declaration elements of fvf with the per-copy elements of stream 1 put at its end marker; false when
// the FVF has no declaration or no end marker within the first 65 entries.
bool instanceDeclaration(uint32_t fvf, D3DVERTEXELEMENT9 (&elements)[MAX_FVF_DECL_SIZE + 4]);
