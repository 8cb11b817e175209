#pragma once

// The device buffer of a shell. Both back ends derive theirs from it; the base itself holds nothing on the
// device, so it is never valid. A buffer made by create is heap-owned and deletes itself at its last
// release; one embedded in another object only drops its device resources.

#include <cstdint>

#include "base/RTRoot.h"
#include "traversal/GRefCnt.h"

class GVertexBuffer : public GRefCnt, public RTRoot {
    RT_DECLARE_TYPE(GVertexBuffer);

    GVertexBuffer() = default;
    ~GVertexBuffer() override = default;

    // A new, empty, heap-owned buffer with no reference taken yet.
    static GVertexBuffer* create();

    // Drops the device resources, then the object when it is heap-owned.
    void onLastRelease() override;
    bool isValid() const override { return false; }
    virtual void releaseDeviceResources() {}

    // Direct3D 9 buffer facts. The base is no such buffer: its locks fail and its counts are 0. A lock
    // answers 0 and the data, or a negative error; every successful lock is paired with its unlock.
    static constexpr uint32_t kFormatNormal = 0x10;
    static constexpr uint32_t kFormatDiffuse = 0x40;
    static constexpr uint32_t kLockReadOnly = 0x9010;
    virtual bool isDX9Buffer() const { return false; }
    virtual int32_t lockVertexBuffer(uint32_t /*flags*/, const void** data)
    {
        *data = nullptr;
        return -1;
    }
    virtual void unlockVertexBuffer() {}
    virtual int32_t lockIndexBuffer(uint32_t /*flags*/, const void** data)
    {
        *data = nullptr;
        return -1;
    }
    virtual void unlockIndexBuffer() {}
    virtual int32_t bufferVertexCount() const { return 0; }
    virtual int32_t bufferIndexCount() const { return 0; }
    virtual int32_t stride() const { return 0; }
    virtual uint32_t vertexFormat() const { return 0; }
    // The buffer holds every vertex and triangle twice.
    virtual bool isTwoSided() const { return false; }

    // Drops one reference; see onLastRelease.
    void release();

    bool heapOwned = false;
};
