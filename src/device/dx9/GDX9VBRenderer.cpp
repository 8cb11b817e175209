#include "device/dx9/GDX9VBRenderer.h"

#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9VertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

GDX9VBRenderer::Check GDX9VBRenderer::validate(const GDX9VertexBuffer* buffer, uint32_t fvf, bool twoSided,
                                               int32_t vertexCount, bool stale, bool recreate) const
{
    if (buffer == nullptr || buffer->renderState != &state_ || !buffer->isValid() || !buffer->perVertex || recreate ||
        buffer->fvf != fvf ||
        buffer->twoSided != twoSided || vertexCount * (twoSided ? 2 : 1) != buffer->vertexCount)
        return Check::rebuild;
    if (stale || ((fvf & D3DFVF_DIFFUSE) != 0 && buffer->filledColor != state_.colorArgb()))
        return Check::refill;
    return Check::current;
}

bool GDX9VBRenderer::create(GVertexBuffer*& held, std::span<const uint32_t> records, int32_t vertexCount, uint32_t fvf,
                            int32_t stride, std::span<const int32_t> indices, bool twoSided, bool dynamic)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    const int64_t count = int64_t{vertexCount} * (twoSided ? 2 : 1);
    const bool fits = device != nullptr && vertexCount > 0 && count <= state_.maxVerticesPerBuffer && stride > 0 &&
                      records.size_bytes() == static_cast<size_t>(count * stride) && !indices.empty() &&
                      std::all_of(indices.begin(), indices.end(), [&](int32_t i) { return i >= 0 && i < vertexCount; });
    auto* buffer = dynamic_cast<GDX9VertexBuffer*>(held);
    if (!fits) {
        refReleaseObject(held);
        held = nullptr;
        return false;
    }
    if (buffer == nullptr || buffer->renderState != &state_) {
        buffer = GDX9VertexBuffer::create(&state_);
        buffer->addRef();
        refReleaseObject(held);
        held = buffer;
    }
    buffer->releaseDeviceResources();
    buffer->fvf = fvf;
    buffer->vertexStride = stride;
    buffer->vertexCount = static_cast<int32_t>(count);
    buffer->twoSided = twoSided;
    buffer->perVertex = true;
    const uint32_t usage = D3DUSAGE_WRITEONLY | (dynamic ? D3DUSAGE_DYNAMIC : 0u);
    HRESULT result = device->CreateVertexBuffer(static_cast<uint32_t>(records.size_bytes()), usage, fvf,
                                                dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &buffer->vertexBuffer,
                                                nullptr);
    state_.lastResult = result;
    if (FAILED(result)) {
        state_.reportD3DError(L"CreateVertexBuffer failed:!", result, kSourceFile, 300);
        refReleaseObject(held);
        held = nullptr;
        return false;
    }
    if (!refill(*buffer, records)) {
        refReleaseObject(held);
        held = nullptr;
        return false;
    }
    // The back sides: each triangle again over the second copy, turned over.
    std::vector<uint32_t> list(indices.begin(), indices.end());
    if (twoSided) {
        const auto offset = static_cast<uint32_t>(vertexCount);
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            list.insert(list.end(), {static_cast<uint32_t>(indices[i]) + offset,
                                     static_cast<uint32_t>(indices[i + 2]) + offset,
                                     static_cast<uint32_t>(indices[i + 1]) + offset});
        }
    }
    if (count > 65535) {
        result = createIndexBuffer32(*buffer, list);
    } else {
        std::vector<uint16_t> narrow(list.begin(), list.end());
        result = setIndices16(*buffer, narrow);
    }
    if (FAILED(result)) {
        state_.lastResult = state_.reportD3DError(L"SetIndexBuffer failed", result, kSourceFile, 617);
        refReleaseObject(held);
        held = nullptr;
        return false;
    }
    return true;
}

bool GDX9VBRenderer::refill(GDX9VertexBuffer& buffer, std::span<const uint32_t> records)
{
    if (records.size_bytes() != static_cast<size_t>(buffer.vertexCount) * static_cast<size_t>(buffer.vertexStride))
        return false;
    void* data = nullptr;
    if (!lockBuffer(buffer, &data))
        return false;
    std::memcpy(data, records.data(), records.size_bytes());
    buffer.filledColor = state_.colorArgb();
    return unlockBuffer(buffer);
}

int32_t GDX9VBRenderer::draw(GDX9VertexBuffer& buffer)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    if (device == nullptr || !buffer.isValid())
        return -1;
    int32_t answer = 1;
    state_.setFvf(buffer.fvf);
    HRESULT result = device->SetStreamSource(0, buffer.vertexBuffer, 0, static_cast<uint32_t>(buffer.vertexStride));
    if (FAILED(result)) {
        state_.lastResult = state_.reportD3DError(L"Error SetStreamSource", result, kSourceFile, 575);
        answer = -1;
    }
    result = device->SetIndices(buffer.indexBuffer);
    if (FAILED(result)) {
        state_.lastResult = state_.reportD3DError(L"SetIndices failed", result, kSourceFile, 626);
        return -1;
    }
    const int32_t triangles = buffer.indexCount / 3;
    result = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<uint32_t>(buffer.vertexCount), 0,
                                          static_cast<uint32_t>(triangles));
    state_.lastResult = result;
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    ++state_.drawCalls;
    if (FAILED(result)) {
        state_.reportD3DError(L"Error DrawIndexedPrimitive", result, kSourceFile, 646);
        return -1;
    }
    state_.primitivesDrawn += triangles;
    return answer;
}
