#pragma once

// The counted base of device objects that the back ends create and keep in their lists (shaders, vertex
// buffers, lights, materials). The count is plain: every holder runs on the thread that renders for one
// browser. Reaching zero calls the last-release hook, which decides what goes: the device resources, the
// object, or nothing while a back-end list still keeps it.

#include <concepts>
#include <cstddef>
#include <cstdint>

class GRefCnt {
public:
    GRefCnt() = default;
    virtual ~GRefCnt() = default;

    GRefCnt(const GRefCnt&) = delete;
    GRefCnt& operator=(const GRefCnt&) = delete;

    virtual void onLastRelease() {}
    // Whether the object still has what it stands for on the device.
    virtual bool isValid() const = 0;

    void addRef() { ++refCount; }

    int32_t refCount = 0;
};

// Helpers on held pointers. Release drops one reference (a count already at 0 is left alone) and clears
// the pointer. Assign takes the new reference before it lets go of the old one, so assigning the object a
// pointer already holds cannot release it.
bool refIsValidObject(const GRefCnt* object);
void refReleaseObject(GRefCnt* object);

inline bool refIsValid(const GRefCnt* object)
{
    return refIsValidObject(object);
}

template <std::derived_from<GRefCnt> T>
void refRelease(T*& held)
{
    T* object = held;
    held = nullptr;
    refReleaseObject(object);
}

template <std::derived_from<GRefCnt> T, std::derived_from<T> U>
void refAssign(T*& held, U* object)
{
    if (object != nullptr)
        object->addRef();
    T* old = held;
    held = object;
    refReleaseObject(old);
}

template <std::derived_from<GRefCnt> T>
void refAssign(T*& held, std::nullptr_t)
{
    refRelease(held);
}
