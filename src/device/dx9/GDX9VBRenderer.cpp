#include "device/dx9/GDX9VBRenderer.h"

#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9VertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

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

HRESULT GDX9VBRenderer::fillIndexBuffer(IDirect3DIndexBuffer9*& target, size_t count, D3DFORMAT format,
                                        const std::function<void(void*)>& write)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    if (target != nullptr)
        target->Release();
    target = nullptr;
    const size_t bytes = count * (format == D3DFMT_INDEX16 ? 2u : 4u);
    if (device == nullptr || count == 0 || bytes > UINT32_MAX)
        return D3DERR_INVALIDCALL;
    HRESULT result = device->CreateIndexBuffer(static_cast<uint32_t>(bytes), D3DUSAGE_WRITEONLY, format,
                                               D3DPOOL_MANAGED, &target, nullptr);
    void* data = nullptr;
    if (SUCCEEDED(result))
        result = target->Lock(0, 0, &data, 0);
    if (FAILED(result)) {
        if (target != nullptr)
            target->Release();
        target = nullptr;
        return result;
    }
    write(data);
    return target->Unlock();
}

template <class Index>
HRESULT GDX9VBRenderer::fillIndexBuffer(IDirect3DIndexBuffer9*& target, std::span<const Index> indices,
                                        D3DFORMAT format)
{
    return fillIndexBuffer(target, indices.size(), format,
                           [&](void* data) { std::memcpy(data, indices.data(), indices.size_bytes()); });
}

HRESULT GDX9VBRenderer::setIndices16(GDX9VertexBuffer& buffer, std::span<const uint16_t> indices)
{
    buffer.indexCount = 0;
    const HRESULT result = fillIndexBuffer(buffer.indexBuffer, indices, D3DFMT_INDEX16);
    if (buffer.indexBuffer != nullptr)
        buffer.indexCount = static_cast<int32_t>(indices.size());
    return result;
}

HRESULT GDX9VBRenderer::createIndexBuffer32(GDX9VertexBuffer& buffer, std::span<const uint32_t> indices)
{
    buffer.indexCount = 0;
    const HRESULT result = fillIndexBuffer(buffer.indexBuffer, indices, D3DFMT_INDEX32);
    if (buffer.indexBuffer != nullptr)
        buffer.indexCount = static_cast<int32_t>(indices.size());
    return result;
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
                                               int32_t vertexCount, bool stale, bool recreate, int32_t kind) const
{
    if (buffer == nullptr || buffer->renderState != &state_ || !buffer->isValid() || !buffer->perVertex || recreate ||
        buffer->fvf != fvf || buffer->primitiveKind != kind ||
        buffer->twoSided != twoSided || vertexCount * (twoSided ? 2 : 1) != buffer->vertexCount)
        return Check::rebuild;
    if (stale || ((fvf & D3DFVF_DIFFUSE) != 0 && buffer->filledColor != state_.colorArgb()))
        return Check::refill;
    return Check::current;
}

bool GDX9VBRenderer::create(GVertexBuffer*& held, const RecordWriter& records, int32_t vertexCount, uint32_t fvf,
                            int32_t stride, std::span<const int32_t> indices, bool twoSided, bool dynamic,
                            int32_t kind)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    twoSided = twoSided && kind == kPrimitiveTriangleList;
    const int64_t count = int64_t{vertexCount} * (twoSided ? 2 : 1);
    const bool fits = device != nullptr && vertexCount > 0 && count <= state_.maxVerticesPerBuffer && stride > 0 &&
                      stride % 4 == 0 && count * stride <= UINT32_MAX && !indices.empty() &&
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
    buffer->primitiveKind = kind;
    const uint32_t usage = D3DUSAGE_WRITEONLY | (dynamic ? D3DUSAGE_DYNAMIC : 0u);
    HRESULT result = device->CreateVertexBuffer(static_cast<uint32_t>(count * stride), usage, fvf,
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
    result = fillListIndices(*buffer, indices, twoSided, vertexCount);
    if (FAILED(result)) {
        state_.lastResult = state_.reportD3DError(L"SetIndexBuffer failed", result, kSourceFile, 617);
        refReleaseObject(held);
        held = nullptr;
        return false;
    }
    return true;
}

HRESULT GDX9VBRenderer::fillListIndices(GDX9VertexBuffer& buffer, std::span<const int32_t> indices, bool twoSided,
                                        int32_t records)
{
    // The back sides: each whole triangle again over the second copy, turned over.
    const size_t back = twoSided ? indices.size() / 3 * 3 : 0;
    const auto write = [&](auto* out) {
        using Index = std::remove_pointer_t<decltype(out)>;
        for (const int32_t index : indices)
            *out++ = static_cast<Index>(index);
        const auto offset = static_cast<uint32_t>(records);
        for (size_t i = 0; i < back; i += 3) {
            *out++ = static_cast<Index>(static_cast<uint32_t>(indices[i]) + offset);
            *out++ = static_cast<Index>(static_cast<uint32_t>(indices[i + 2]) + offset);
            *out++ = static_cast<Index>(static_cast<uint32_t>(indices[i + 1]) + offset);
        }
    };
    const size_t count = indices.size() + back;
    buffer.indexCount = 0;
    const bool wide = buffer.vertexCount > 65535;
    const HRESULT result =
        wide ? fillIndexBuffer(buffer.indexBuffer, count, D3DFMT_INDEX32,
                               [&](void* data) { write(static_cast<uint32_t*>(data)); })
             : fillIndexBuffer(buffer.indexBuffer, count, D3DFMT_INDEX16,
                               [&](void* data) { write(static_cast<uint16_t*>(data)); });
    if (buffer.indexBuffer != nullptr)
        buffer.indexCount = static_cast<int32_t>(count);
    return result;
}

bool GDX9VBRenderer::refill(GDX9VertexBuffer& buffer, const RecordWriter& records)
{
    void* data = nullptr;
    if (buffer.vertexStride % 4 != 0 || !lockBuffer(buffer, &data))
        return false;
    records({static_cast<uint32_t*>(data),
             static_cast<size_t>(buffer.vertexCount) * static_cast<size_t>(buffer.vertexStride) / 4});
    buffer.filledColor = state_.colorArgb();
    // The edges follow the faces, which may have changed with the values.
    if (buffer.edgeIndexBuffer != nullptr)
        buffer.edgeIndexBuffer->Release();
    buffer.edgeIndexBuffer = nullptr;
    buffer.edgeIndexCount = 0;
    return unlockBuffer(buffer);
}

int32_t GDX9VBRenderer::drawIndexed(GDX9VertexBuffer& buffer, IDirect3DIndexBuffer9* indices, D3DPRIMITIVETYPE type,
                                    int32_t primitives, int32_t indicesLine, int32_t drawLine)
{
    IDirect3DDevice9* device = state_.d3dDevice();
    if (device == nullptr || buffer.vertexBuffer == nullptr || (indices == nullptr && type != D3DPT_POINTLIST))
        return -1;
    int32_t answer = 1;
    state_.setFvf(buffer.fvf);
    HRESULT result = device->SetStreamSource(0, buffer.vertexBuffer, 0, static_cast<uint32_t>(buffer.vertexStride));
    if (FAILED(result)) {
        state_.lastResult = state_.reportD3DError(L"Error SetStreamSource", result, kSourceFile, 575);
        answer = -1;
    }
    if (indices != nullptr) {
        result = device->SetIndices(indices);
        if (FAILED(result)) {
            state_.lastResult = state_.reportD3DError(L"SetIndices failed", result, kSourceFile, indicesLine);
            device->SetStreamSource(0, nullptr, 0, 0);
            return -1;
        }
        result = state_.drawIndexedInParts(type, static_cast<uint32_t>(buffer.vertexCount), primitives);
    } else {
        result = device->DrawPrimitive(type, 0, static_cast<uint32_t>(primitives));
        ++state_.drawCalls;
    }
    state_.lastResult = result;
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    if (FAILED(result)) {
        state_.reportD3DError(L"Error DrawIndexedPrimitive", result, kSourceFile, drawLine);
        return -1;
    }
    state_.primitivesDrawn += primitives;
    return answer;
}

int32_t GDX9VBRenderer::draw(GDX9VertexBuffer& buffer)
{
    if (!buffer.isValid())
        return -1;
    switch (buffer.primitiveKind) {
    case kPrimitiveLineList:
        return drawIndexed(buffer, buffer.indexBuffer, D3DPT_LINELIST, buffer.indexCount / 2, 732, 750);
    case kPrimitivePoints:
        return drawPoints(buffer);
    default:
        return drawIndexed(buffer, buffer.indexBuffer, D3DPT_TRIANGLELIST, buffer.indexCount / 3, 626, 646);
    }
}

bool GDX9VBRenderer::makePairIndices(GDX9VertexBuffer& buffer, std::span<const int32_t> pairs,
                                     IDirect3DIndexBuffer9*& target, int32_t line)
{
    const int32_t records = buffer.vertexCount / (buffer.twoSided ? 2 : 1);
    if (pairs.size() < 2 ||
        !std::all_of(pairs.begin(), pairs.end(), [&](int32_t i) { return i >= 0 && i < records; }))
        return false;
    const std::span<const int32_t> whole = pairs.first(pairs.size() / 2 * 2);
    const bool wide = buffer.vertexCount > 65535;
    const HRESULT result = fillIndexBuffer(target, whole.size(), wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, [&](void* data) {
        for (size_t i = 0; i < whole.size(); ++i) {
            if (wide)
                static_cast<uint32_t*>(data)[i] = static_cast<uint32_t>(whole[i]);
            else
                static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(whole[i]);
        }
    });
    if (SUCCEEDED(result))
        return true;
    state_.lastResult = state_.reportD3DError(L"SetIndexBuffer failed", result, kSourceFile, line);
    return false;
}

int32_t GDX9VBRenderer::drawEdges(GDX9VertexBuffer& buffer, std::span<const int32_t> pairs)
{
    if (buffer.edgeIndexBuffer == nullptr) {
        if (!makePairIndices(buffer, pairs, buffer.edgeIndexBuffer, 617))
            return -1;
        buffer.edgeIndexCount = static_cast<int32_t>(pairs.size() / 2 * 2);
    }
    return drawIndexed(buffer, buffer.edgeIndexBuffer, D3DPT_LINELIST, buffer.edgeIndexCount / 2, 732, 750);
}

int32_t GDX9VBRenderer::drawPairs(GDX9VertexBuffer& buffer, std::span<const int32_t> pairs)
{
    IDirect3DIndexBuffer9* indices = nullptr;
    if (!makePairIndices(buffer, pairs, indices, 842))
        return -1;
    const int32_t answer =
        drawIndexed(buffer, indices, D3DPT_LINELIST, static_cast<int32_t>(pairs.size() / 2), 842, 856);
    indices->Release();
    return answer;
}

int32_t GDX9VBRenderer::drawPoints(GDX9VertexBuffer& buffer)
{
    return drawIndexed(buffer, nullptr, D3DPT_POINTLIST, buffer.vertexCount / (buffer.twoSided ? 2 : 1), 0, 773);
}
