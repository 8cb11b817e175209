#pragma once

// The engine's allocator: counts and marks every block. Each block carries an 8-byte header (the mark
// 0xDEADBABE, then the requested size) before the address handed out. Its messages and, at destruction,
// its statistics go to the standard output.

#include <cstddef>
#include <cstdint>

#include "platform/physx/NxPhysics.h"

class UserAllocator final : public NxUserAllocator {
public:
    static constexpr uint32_t kMark = 0xDEADBABE;
    static constexpr uint32_t kFreedMark = 0xDEADDEAD;

    UserAllocator() = default;
    UserAllocator(const UserAllocator&) = delete;
    UserAllocator& operator=(const UserAllocator&) = delete;
    ~UserAllocator() override;

    void* mallocDebug(size_t size, const char* fileName, int line, const char* className, int type) override;
    // The obsolete form: says so and gives null.
    void* mallocDebug(size_t size, const char* fileName, int line) override;
    void* malloc(size_t size, int type) override;
    void* malloc(size_t size) override;
    void* realloc(void* memory, size_t size) override;
    void free(void* memory) override;
    void checkIntegrity() override {}

    int32_t allocatedBytes = 0;
    int32_t highWaterMark = 0;
    int32_t totalAllocations = 0;
    int32_t liveAllocations = 0;
    int32_t reallocations = 0;

private:
    void raiseHighWaterMark();
};
