#include "device/dx9/GDX9VertexBuffer.h"

#include "device/dx9/GDX9RenderState.h"

RT_DEFINE_TYPE_WITH_(GDX9VertexBuffer, GVertexBuffer, []() -> RTRoot* { return GDX9VertexBuffer::create(nullptr); })

GDX9VertexBuffer* GDX9VertexBuffer::create(GDX9RenderState* state)
{
    auto* buffer = new GDX9VertexBuffer(state);
    buffer->heapOwned = true;
    if (state != nullptr)
        state->addVertexBuffer(buffer);
    return buffer;
}

GDX9VertexBuffer::~GDX9VertexBuffer()
{
    releaseDeviceResources();
    if (renderState != nullptr)
        renderState->forgetVertexBuffer(this);
}

void GDX9VertexBuffer::releaseDeviceResources()
{
    if (vertexBuffer != nullptr)
        vertexBuffer->Release();
    if (indexBuffer != nullptr)
        indexBuffer->Release();
    if (edgeIndexBuffer != nullptr)
        edgeIndexBuffer->Release();
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
    edgeIndexBuffer = nullptr;
    edgeIndexCount = 0;
}

namespace {

// Locks the whole of a device buffer; 0 and the data, or -1.
template <class Buffer>
int32_t lockWhole(Buffer* buffer, uint32_t flags, const void** data)
{
    *data = nullptr;
    void* locked = nullptr;
    if (buffer == nullptr || FAILED(buffer->Lock(0, 0, &locked, flags)))
        return -1;
    *data = locked;
    return 0;
}

}  // namespace

int32_t GDX9VertexBuffer::lockVertexBuffer(uint32_t flags, const void** data)
{
    return lockWhole(vertexBuffer, flags, data);
}

void GDX9VertexBuffer::unlockVertexBuffer()
{
    if (vertexBuffer != nullptr)
        vertexBuffer->Unlock();
}

int32_t GDX9VertexBuffer::lockIndexBuffer(uint32_t flags, const void** data)
{
    if (primitiveKind != kPrimitiveTriangleList) {
        *data = nullptr;
        return -1;
    }
    return lockWhole(indexBuffer, flags, data);
}

void GDX9VertexBuffer::unlockIndexBuffer()
{
    if (indexBuffer != nullptr)
        indexBuffer->Unlock();
}
