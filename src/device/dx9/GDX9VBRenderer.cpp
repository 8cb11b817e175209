#include "device/dx9/GDX9VBRenderer.h"

#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9VertexBuffer.h"

#include <cstring>

bool GDX9VBRenderer::createDynamicBuffer(GDX9VertexBuffer*& buffer, int32_t count)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    if (device == nullptr || count <= 0 || count > state_.maxVerticesPerBuffer)
        return false;
    if (buffer == nullptr) {
        buffer = GDX9VertexBuffer::create(&state_);
        buffer->addRef();
    }
    buffer->releaseDeviceResources();
    buffer->fvf = kDynamicFvf;
    buffer->vertexStride = kDynamicStride;
    buffer->vertexCount = count;
    buffer->indexCount = 0;
    buffer->twoSided = false;
    const HRESULT result =
        device->CreateVertexBuffer(static_cast<uint32_t>(count * kDynamicStride), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                   kDynamicFvf, D3DPOOL_DEFAULT, &buffer->vertexBuffer, nullptr);
    state_.lastResult = result;
    if (SUCCEEDED(result))
        return true;
    state_.reportD3DError(L"CreateVertexBuffer failed:!", result, kSourceFile, 300);
    refReleaseObject(buffer);
    buffer = nullptr;
    return false;
}

template <class Index>
HRESULT GDX9VBRenderer::fillIndexBuffer(GDX9VertexBuffer& buffer, std::span<const Index> indices, D3DFORMAT format)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    if (buffer.indexBuffer != nullptr)
        buffer.indexBuffer->Release();
    buffer.indexBuffer = nullptr;
    buffer.indexCount = 0;
    if (device == nullptr || indices.empty())
        return D3DERR_INVALIDCALL;
    const auto bytes = static_cast<uint32_t>(indices.size_bytes());
    HRESULT result = device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, format, D3DPOOL_MANAGED,
                                               &buffer.indexBuffer, nullptr);
    void* data = nullptr;
    if (SUCCEEDED(result))
        result = buffer.indexBuffer->Lock(0, 0, &data, 0);
    if (FAILED(result)) {
        if (buffer.indexBuffer != nullptr)
            buffer.indexBuffer->Release();
        buffer.indexBuffer = nullptr;
        return result;
    }
    std::memcpy(data, indices.data(), bytes);
    result = buffer.indexBuffer->Unlock();
    buffer.indexCount = static_cast<int32_t>(indices.size());
    return result;
}

HRESULT GDX9VBRenderer::setIndices16(GDX9VertexBuffer& buffer, std::span<const uint16_t> indices)
{
    return fillIndexBuffer(buffer, indices, D3DFMT_INDEX16);
}

HRESULT GDX9VBRenderer::createIndexBuffer32(GDX9VertexBuffer& buffer, std::span<const uint32_t> indices)
{
    return fillIndexBuffer(buffer, indices, D3DFMT_INDEX32);
}

bool GDX9VBRenderer::lockBuffer(GDX9VertexBuffer& buffer, void** data, uint32_t flags)
{
    *data = nullptr;
    if (buffer.vertexBuffer == nullptr)
        return false;
    state_.lastResult = buffer.vertexBuffer->Lock(0, 0, data, flags);
    return SUCCEEDED(state_.lastResult);
}

bool GDX9VBRenderer::unlockBuffer(GDX9VertexBuffer& buffer)
{
    const HRESULT result = buffer.vertexBuffer != nullptr ? buffer.vertexBuffer->Unlock() : D3DERR_INVALIDCALL;
    if (SUCCEEDED(result))
        return true;
    state_.reportD3DError(L"UnlockVB() failed", result, kSourceFile, 931);
    return false;
}

bool GDX9VBRenderer::releaseBuffer(GDX9VertexBuffer* buffer)
{
    if (buffer != nullptr)
        buffer->releaseDeviceResources();
    return true;
}
