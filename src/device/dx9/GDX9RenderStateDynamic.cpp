// The render state's ring buffers for batches of quads: made, filled with discard and drawn indexed.

#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9VBRenderer.h"
#include "device/dx9/GDX9VertexBuffer.h"

#include <cstring>

bool GDX9RenderState::createDynamicBuffer(GVertexBuffer*& buffer, int32_t vertexCount,
                                          std::span<const uint16_t> indices)
{
    auto* made = dynamic_cast<GDX9VertexBuffer*>(buffer);
    if (made == nullptr || made->renderState != this) {
        refReleaseObject(buffer);
        buffer = nullptr;
        made = nullptr;
    }
    GDX9VBRenderer renderer(*this);
    const bool created = renderer.createDynamicBuffer(made, vertexCount);
    buffer = made;
    if (!created)
        return false;
    const HRESULT result = renderer.setIndices16(*made, indices);
    if (SUCCEEDED(result))
        return true;
    lastResult = reportD3DError(L"SetIndexBuffer failed", result, GDX9VBRenderer::kSourceFile, 617);
    refReleaseObject(buffer);
    buffer = nullptr;
    return false;
}

bool GDX9RenderState::fillDynamicBuffer(GVertexBuffer& buffer, const void* records, int32_t bytes)
{
    auto* held = dynamic_cast<GDX9VertexBuffer*>(&buffer);
    if (held == nullptr || bytes < 0 || bytes > held->vertexCount * held->vertexStride)
        return false;
    GDX9VBRenderer renderer(*this);
    void* data = nullptr;
    if (!renderer.lockBuffer(*held, &data, D3DLOCK_DISCARD))
        return false;
    std::memcpy(data, records, static_cast<size_t>(bytes));
    return renderer.unlockBuffer(*held);
}

int32_t GDX9RenderState::drawIndexedBuffer(GVertexBuffer& buffer, int32_t vertexCount, int32_t triangles)
{
    auto* held = dynamic_cast<GDX9VertexBuffer*>(&buffer);
    if (held == nullptr || d3dDevice_ == nullptr || !held->isValid())
        return lastResult = D3DERR_INVALIDCALL;
    const char* file = GDX9VBRenderer::kSourceFile;
    setFvf(held->fvf);
    HRESULT result = d3dDevice_->SetStreamSource(0, held->vertexBuffer, 0, static_cast<uint32_t>(held->vertexStride));
    if (FAILED(result))
        reportD3DError(L"Error SetStreamSource", result, file, 575);
    result = d3dDevice_->SetIndices(held->indexBuffer);
    if (FAILED(result))
        reportD3DError(L"SetIndices failed", result, file, 626);
    result = drawIndexedInParts(D3DPT_TRIANGLELIST, static_cast<uint32_t>(vertexCount), triangles);
    lastResult = result;
    if (FAILED(result)) {
        reportD3DError(L"Error DrawIndexedPrimitive", result, file, 646);
        return result;
    }
    primitivesDrawn += triangles;
    return result;
}
