#pragma once

// The memory of one SDK object: every object the engine makes lives in blocks of the allocator its creator
// handed over, so that allocator's figures are the engine's. Bullet's own growing arrays stay on Bullet's heap,
// whose hook is one for the whole process.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/physx/NxPhysics.h"

namespace bulletengine {

class Memory {
public:
    Memory() = default;
    explicit Memory(NxUserAllocator& allocator) : allocator_(&allocator) {}

    // Aligned to alignment (at most 128); throws std::bad_alloc when the allocator refuses.
    void* allocate(size_t size, size_t alignment)
    {
        if (size > SIZE_MAX - alignment)
            throw std::bad_alloc();
        auto* raw = static_cast<uint8_t*>(allocator_->malloc(size + alignment));
        if (raw == nullptr)
            throw std::bad_alloc();
        // At least one byte before the block keeps its distance from the allocator's address.
        const auto address = reinterpret_cast<uintptr_t>(raw) + 1;
        uint8_t* block = raw + (((address + alignment - 1) & ~(alignment - 1)) - reinterpret_cast<uintptr_t>(raw));
        block[-1] = static_cast<uint8_t>(block - raw);
        return block;
    }

    void release(void* memory)
    {
        if (memory == nullptr)
            return;
        auto* block = static_cast<uint8_t*>(memory);
        allocator_->free(block - block[-1]);
    }

    bool operator==(const Memory& other) const { return allocator_ == other.allocator_; }

private:
    NxUserAllocator* allocator_ = nullptr;
};

// Bullet's classes want 16-byte alignment.
constexpr size_t kEngineAlignment = 16;

struct Release {
    Memory memory;

    template <class T>
    void operator()(T* object) const
    {
        void* block = object;
        if constexpr (std::is_polymorphic_v<T>)
            block = dynamic_cast<void*>(object);
        object->~T();
        Memory(memory).release(block);
    }
};

template <class T>
using Owned = std::unique_ptr<T, Release>;

template <class T, class... Args>
Owned<T> make(Memory memory, Args&&... args)
{
    void* block = memory.allocate(sizeof(T), std::max(alignof(T), kEngineAlignment));
    try {
        return Owned<T>(::new (block) T(std::forward<Args>(args)...), Release{memory});
    } catch (...) {
        memory.release(block);
        throw;
    }
}

template <class T>
class Allocator {
public:
    using value_type = T;

    explicit Allocator(Memory memory) : memory_(memory) {}
    template <class U>
    Allocator(const Allocator<U>& other) : memory_(other.memory())
    {
    }

    T* allocate(size_t count) { return static_cast<T*>(memory_.allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T* memory, size_t) { memory_.release(memory); }
    Memory memory() const { return memory_; }

    template <class U>
    bool operator==(const Allocator<U>& other) const
    {
        return memory_ == other.memory();
    }

private:
    Memory memory_;
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;

}  // namespace bulletengine
