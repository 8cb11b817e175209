#include "device/dx9/GDX9InstanceBuffers.h"

#include <cstring>

bool instanceDeclaration(uint32_t fvf, D3DVERTEXELEMENT9 (&elements)[MAX_FVF_DECL_SIZE + 4])
{
    if (FAILED(D3DXDeclaratorFromFVF(fvf, elements)))
        return false;
    size_t end = 0;
    while (end < MAX_FVF_DECL_SIZE && elements[end].Stream != 0xFF)
        ++end;
    if (end == MAX_FVF_DECL_SIZE)
        return false;
    // The room for the four past the FVF's longest declaration is in the array's size.
    elements[end++] = {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 8};
    elements[end++] = {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 9};
    elements[end++] = {1, 32, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 10};
    elements[end++] = {1, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 3};
    elements[end] = D3DDECL_END();
    return true;
}

GDX9InstanceBuffers::~GDX9InstanceBuffers()
{
    release();
}

void GDX9InstanceBuffers::release()
{
    if (declaration_ != nullptr)
        declaration_->Release();
    if (copies_ != nullptr)
        copies_->Release();
    declaration_ = nullptr;
    copies_ = nullptr;
    fvf_ = 0;
    vertexStride_ = 0;
    capacity_ = 0;
}

HRESULT GDX9InstanceBuffers::prepareDeclaration(IDirect3DDevice9& device, uint32_t fvf)
{
    if (declaration_ != nullptr && fvf == fvf_)
        return D3D_OK;
    if (declaration_ != nullptr)
        declaration_->Release();
    declaration_ = nullptr;
    D3DVERTEXELEMENT9 elements[MAX_FVF_DECL_SIZE + 4];
    if (!instanceDeclaration(fvf, elements))
        return D3DERR_INVALIDCALL;
    const HRESULT result = device.CreateVertexDeclaration(elements, &declaration_);
    if (FAILED(result)) {
        declaration_ = nullptr;
        return result;
    }
    fvf_ = fvf;
    vertexStride_ = D3DXGetDeclVertexSize(elements, 0);
    return D3D_OK;
}

HRESULT GDX9InstanceBuffers::fill(IDirect3DDevice9& device, D3DPOOL fallbackPool, int32_t capacity,
                                  std::span<const float> records)
{
    if (capacity < 1 || records.size() > static_cast<size_t>(capacity) * GInstanceDraw::kRecordFloats)
        return D3DERR_INVALIDCALL;
    if (copies_ == nullptr || capacity != capacity_) {
        if (copies_ != nullptr)
            copies_->Release();
        copies_ = nullptr;
        capacity_ = 0;
        const auto bytes = static_cast<uint32_t>(capacity) * kRecordBytes;
        HRESULT result = device.CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                                   &copies_, nullptr);
        if (FAILED(result))
            result = device.CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, fallbackPool, &copies_,
                                               nullptr);
        if (FAILED(result)) {
            copies_ = nullptr;
            return result;
        }
        capacity_ = capacity;
    }
    void* data = nullptr;
    HRESULT result = copies_->Lock(0, 0, &data, D3DLOCK_DISCARD);
    if (FAILED(result))
        return result;
    std::memcpy(data, records.data(), records.size_bytes());
    return copies_->Unlock();
}
