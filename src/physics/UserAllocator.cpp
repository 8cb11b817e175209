#include "physics/UserAllocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeader = 8;
// Sizes are kept in 32 bits, and the counters with them.
constexpr size_t kLargest = 0x7FFFFFFF - kHeader;

struct Header {
    uint32_t mark;
    uint32_t size;
};

Header readHeader(const void* block)
{
    Header header;
    std::memcpy(&header, block, sizeof(header));
    return header;
}

void writeHeader(void* block, uint32_t mark, uint32_t size)
{
    const Header header{mark, size};
    std::memcpy(block, &header, sizeof(header));
}

}  // namespace

UserAllocator::~UserAllocator()
{
    if (allocatedBytes != 0)
        std::printf("Memory leak detected: %d bytes non released\n", allocatedBytes);
    if (liveAllocations != 0)
        std::printf("Remaining allocs: %d\n", liveAllocations);
    std::printf("Nb alloc: %d\n", totalAllocations);
    std::printf("Nb realloc: %d\n", reallocations);
    std::printf("High water mark: %d Kb\n", highWaterMark / 1024);
    std::fflush(stdout);
}

void UserAllocator::raiseHighWaterMark()
{
    if (allocatedBytes > highWaterMark)
        highWaterMark = allocatedBytes;
}

void* UserAllocator::mallocDebug(size_t size, const char*, int, const char*, int type)
{
    return malloc(size, type);
}

void* UserAllocator::mallocDebug(size_t, const char*, int)
{
    std::printf("Obsolete code called!\n");
    return nullptr;
}

void* UserAllocator::malloc(size_t size)
{
    return malloc(size, 0);
}

void* UserAllocator::malloc(size_t size, int)
{
    if (size == 0) {
        std::printf("Warning: trying to allocate 0 bytes\n");
        return nullptr;
    }
    if (size > kLargest)
        return nullptr;
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        return nullptr;
    ++totalAllocations;
    ++liveAllocations;
    writeHeader(block, kMark, static_cast<uint32_t>(size));
    allocatedBytes += static_cast<int32_t>(size);
    raiseHighWaterMark();
    return static_cast<uint8_t*>(block) + kHeader;
}

void UserAllocator::free(void* memory)
{
    if (memory == nullptr) {
        std::printf("Warning: trying to free null pointer\n");
        return;
    }
    void* block = static_cast<uint8_t*>(memory) - kHeader;
    const Header header = readHeader(block);
    if (header.mark != kMark)
        std::printf("Error: free unknown memory!!\n");
    allocatedBytes -= static_cast<int32_t>(header.size);
    if (allocatedBytes < 0)
        std::printf("Oops (%d)\n", static_cast<int32_t>(header.size));
    --liveAllocations;
    writeHeader(block, kFreedMark, 0);
    std::free(block);
}

void* UserAllocator::realloc(void* memory, size_t size)
{
    if (memory == nullptr) {
        std::printf("Warning: trying to realloc null pointer\n");
        return nullptr;
    }
    if (size == 0)
        std::printf("Warning: trying to realloc 0 bytes\n");
    if (size > kLargest)
        return nullptr;
    void* block = static_cast<uint8_t*>(memory) - kHeader;
    const Header header = readHeader(block);
    if (header.mark != kMark)
        std::printf("Error: realloc unknown memory!!\n");
    void* moved = std::realloc(block, size + kHeader);
    // The old block stays as it was when the heap refuses.
    if (moved == nullptr)
        return nullptr;
    allocatedBytes += static_cast<int32_t>(size) - static_cast<int32_t>(header.size);
    raiseHighWaterMark();
    ++reallocations;
    const uint32_t mark = moved != block ? kMark : readHeader(moved).mark;
    writeHeader(moved, mark, static_cast<uint32_t>(size));
    return static_cast<uint8_t*>(moved) + kHeader;
}
