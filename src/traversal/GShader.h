#pragma once

// A compiled shader of a back end. Its last release drops the device objects (the back end's hook) but
// not the object, which stays in the render state's shader list until that list purges it.

#include <cstdint>

#include "base/GString.h"
#include "traversal/GRefCnt.h"

class GShader : public GRefCnt {
public:
    static constexpr uint32_t kCreated = 0x1;  // set at construction
    static constexpr uint32_t kFailed = 0x2;   // compiling failed

    GShader() = default;
    ~GShader() override = default;

    // The back end drops the shader's device objects here.
    void onLastRelease() override = 0;

    bool hasFailed() const { return (flags & kFailed) != 0; }

    // Inserts this object right after head (it becomes the head of an empty list) and takes a reference.
    void linkInto(GShader*& head)
    {
        if (head == nullptr) {
            head = this;
            next = previous = nullptr;
        } else {
            previous = head;
            next = head->next;
            if (next != nullptr)
                next->previous = this;
            head->next = this;
        }
        addRef();
    }
    // Takes this object out of the list that head starts; the references stay as they are.
    void unlinkFrom(GShader*& head)
    {
        if (head == this)
            head = next;
        if (previous != nullptr)
            previous->next = next;
        if (next != nullptr)
            next->previous = previous;
        next = previous = nullptr;
    }

    GShader* next = nullptr;
    GShader* previous = nullptr;
    GString name;
    GString source;
    int32_t shaderKind = 0;
    uint32_t flags = kCreated;
    int32_t lastUsedFrame = 0;
};
