#include "physics/MemoryBuffers.h"

#include <cstring>

MemoryWriteBuffer::~MemoryWriteBuffer()
{
    if (data != nullptr && allocator != nullptr)
        allocator->free(data);
}

NxStream& MemoryWriteBuffer::storeBuffer(const void* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0 || failed)
        return *this;
    const uint64_t needed = uint64_t{currentSize} + size;
    if (needed > maxSize) {
        const uint64_t capacity = needed + 4096;
        auto* grown = capacity <= UINT32_MAX && allocator != nullptr
                          ? static_cast<uint8_t*>(allocator->malloc(static_cast<size_t>(capacity), 0))
                          : nullptr;
        if (grown == nullptr) {
            failed = true;
            return *this;
        }
        if (data != nullptr) {
            std::memcpy(grown, data, currentSize);
            allocator->free(data);
        }
        data = grown;
        maxSize = static_cast<uint32_t>(capacity);
    }
    std::memcpy(data + currentSize, buffer, size);
    currentSize += size;
    return *this;
}

void MemoryReadBuffer::readBuffer(void* buffer, uint32_t size) const
{
    if (buffer == nullptr)
        return;
    const auto left = static_cast<uint64_t>(end_ - position_);
    const uint32_t taken = left < size ? static_cast<uint32_t>(left) : size;
    if (taken > 0)
        std::memcpy(buffer, position_, taken);
    if (taken < size)
        std::memset(static_cast<uint8_t*>(buffer) + taken, 0, size - taken);
    position_ += taken;
}
