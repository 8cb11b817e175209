#include "traversal/GVertexBuffer.h"

RT_DEFINE_TYPE_WITH_(GVertexBuffer, RTRoot, []() -> RTRoot* { return GVertexBuffer::create(); })

GVertexBuffer* GVertexBuffer::create()
{
    auto* buffer = new GVertexBuffer;
    buffer->heapOwned = true;
    return buffer;
}

void GVertexBuffer::onLastRelease()
{
    releaseDeviceResources();
    if (heapOwned)
        delete this;
}

void GVertexBuffer::release()
{
    refReleaseObject(this);
}
