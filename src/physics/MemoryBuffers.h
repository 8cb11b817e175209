#pragma once

// The streams cooked meshes travel in: a write buffer that grows in the engine's allocator, and a read
// buffer over the bytes one wrote, which reads nothing past their end (the rest of a read is zeros).

#include <cstdint>

#include "platform/physx/NxPhysics.h"

class MemoryWriteBuffer final : public NxStream {
public:
    explicit MemoryWriteBuffer(NxUserAllocator* allocator) : allocator(allocator) {}
    MemoryWriteBuffer(const MemoryWriteBuffer&) = delete;
    MemoryWriteBuffer& operator=(const MemoryWriteBuffer&) = delete;
    ~MemoryWriteBuffer() override;

    uint8_t readByte() const override { return 0; }
    uint16_t readWord() const override { return 0; }
    uint32_t readDword() const override { return 0; }
    float readFloat() const override { return 0.0f; }
    double readDouble() const override { return 0.0; }
    void readBuffer(void*, uint32_t) const override {}
    NxStream& storeByte(uint8_t value) override { return storeBuffer(&value, sizeof(value)); }
    NxStream& storeWord(uint16_t value) override { return storeBuffer(&value, sizeof(value)); }
    NxStream& storeDword(uint32_t value) override { return storeBuffer(&value, sizeof(value)); }
    NxStream& storeFloat(float value) override { return storeBuffer(&value, sizeof(value)); }
    NxStream& storeDouble(double value) override { return storeBuffer(&value, sizeof(value)); }
    // Grows to the size needed plus 4096 bytes when the bytes do not fit; a block the allocator refuses
    // leaves the buffer as it was and sets failed.
    NxStream& storeBuffer(const void* buffer, uint32_t size) override;

    uint32_t currentSize = 0;
    uint32_t maxSize = 0;
    uint8_t* data = nullptr;
    NxUserAllocator* allocator;
    bool failed = false;
};

class MemoryReadBuffer final : public NxStream {
public:
    MemoryReadBuffer(const uint8_t* data, uint32_t size) : position_(data), end_(data + size) {}

    uint8_t readByte() const override { return read<uint8_t>(); }
    uint16_t readWord() const override { return read<uint16_t>(); }
    uint32_t readDword() const override { return read<uint32_t>(); }
    float readFloat() const override { return read<float>(); }
    double readDouble() const override { return read<double>(); }
    void readBuffer(void* buffer, uint32_t size) const override;
    NxStream& storeByte(uint8_t) override { return *this; }
    NxStream& storeWord(uint16_t) override { return *this; }
    NxStream& storeDword(uint32_t) override { return *this; }
    NxStream& storeFloat(float) override { return *this; }
    NxStream& storeDouble(double) override { return *this; }
    NxStream& storeBuffer(const void*, uint32_t) override { return *this; }

private:
    template <class T>
    T read() const
    {
        T value{};
        readBuffer(&value, sizeof(value));
        return value;
    }

    mutable const uint8_t* position_;
    const uint8_t* end_;
};
