#include "device/opengl/glRenderBuffer.h"

#include <algorithm>

#include "device/opengl/GglRenderState.h"

RT_DEFINE_TYPE_WITH_(glRenderBuffer, GVertexBuffer, []() -> RTRoot* { return glRenderBuffer::create(nullptr); })

glRenderBuffer::glRenderBuffer(GglRenderState* state) : renderState(state) {}

glRenderBuffer* glRenderBuffer::create(GglRenderState* state)
{
    auto* buffer = new glRenderBuffer(state);
    buffer->heapOwned = true;
    return buffer;
}

glRenderBuffer::~glRenderBuffer()
{
    releaseResources();
}

bool glRenderBuffer::isValid() const
{
    if (pool != nullptr)
        return pool->isValid();
    return vertexBuffer != 0;
}

void glRenderBuffer::releaseResources()
{
    if (pool != nullptr) {
        giveRange(pool->freeVertexRanges, vertexOffset, dataSize);
        if (indexType != 0)
            giveRange(pool->freeIndexRanges, indexOffset, 4 * indexCount);
        refRelease(pool);
        dataSize = 0;
        indexCount = 0;
        return;
    }
    if (renderState != nullptr) {
        const uint32_t names[2] = {vertexBuffer, elementBuffer};
        for (const uint32_t name : names) {
            if (name != 0)
                renderState->deleteBuffer(name);
        }
    }
    vertexBuffer = 0;
    elementBuffer = 0;
    freeVertexRanges.clear();
    freeIndexRanges.clear();
}

int32_t glRenderBuffer::typeBytes(uint32_t type)
{
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4;
    case GL_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

bool glRenderBuffer::addElement(int32_t components, uint32_t type, int32_t usage)
{
    if (elementCount >= kMaxElements)
        return false;
    Element& element = elements[elementCount++];
    element.components = components;
    element.type = type;
    element.offset = stride;
    element.usage = usage;
    stride += components * typeBytes(type);
    return true;
}

bool glRenderBuffer::takeRange(std::vector<Range>& freeList, int32_t size, int32_t& offset)
{
    for (auto it = freeList.begin(); it != freeList.end(); ++it) {
        if (it->size < size)
            continue;
        offset = it->offset;
        if (it->size == size) {
            freeList.erase(it);
        } else {
            it->offset += size;
            it->size -= size;
        }
        return true;
    }
    return false;
}

void glRenderBuffer::giveRange(std::vector<Range>& freeList, int32_t offset, int32_t size)
{
    if (size <= 0)
        return;
    auto next = std::lower_bound(freeList.begin(), freeList.end(), offset,
                                 [](const Range& range, int32_t at) { return range.offset < at; });
    if (next != freeList.begin()) {
        auto previous = next - 1;
        if (previous->offset + previous->size == offset) {
            previous->size += size;
            if (next != freeList.end() && previous->offset + previous->size == next->offset) {
                previous->size += next->size;
                freeList.erase(next);
            }
            return;
        }
    }
    if (next != freeList.end() && offset + size == next->offset) {
        next->offset = offset;
        next->size += size;
        return;
    }
    freeList.insert(next, Range{offset, size});
}

int32_t glRenderBuffer::newPoolBytes(int32_t largest, int32_t need, int32_t first, int32_t limit)
{
    int64_t bytes = largest > 0 ? 2 * int64_t{largest} : first;
    while (bytes < need)
        bytes *= 2;
    return static_cast<int32_t>(std::min<int64_t>(bytes, limit));
}

bool glRenderBuffer::takeRanges(int32_t vertexBytes, int32_t indexBytes, int32_t& vertexAt, int32_t& indexAt)
{
    int32_t vertexOffsetTaken = 0;
    if (!takeRange(freeVertexRanges, vertexBytes, vertexOffsetTaken))
        return false;
    int32_t indexOffsetTaken = 0;
    if (indexBytes > 0 && !takeRange(freeIndexRanges, indexBytes, indexOffsetTaken)) {
        giveRange(freeVertexRanges, vertexOffsetTaken, vertexBytes);
        return false;
    }
    vertexAt = vertexOffsetTaken;
    indexAt = indexOffsetTaken;
    return true;
}
