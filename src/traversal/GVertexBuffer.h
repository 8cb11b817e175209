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

    // Drops one reference; see onLastRelease.
    void release();

    bool heapOwned = false;
};
