#pragma once
// A counted reference to a COM-shaped interface: one reference held, released on reset or destruction.

#include <utility>

#include "platform/com/ComTypes.h"

template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef& other) : object_(other.object_)
    {
        if (object_ != nullptr)
            object_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes a new reference to object (the caller keeps its own).
    void assign(T* object)
    {
        if (object != nullptr)
            object->AddRef();
        reset();
        object_ = object;
    }
    // The pointer is cleared before the release, so a re-entrant look at the holder sees it gone.
    void reset()
    {
        if (T* old = std::exchange(object_, nullptr))
            old->Release();
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// The interface iid of object with one reference held, or empty.
template <class T>
ComRef<T> comQuery(IUnknown* object, REFIID iid)
{
    ComRef<T> result;
    void* found = nullptr;
    if (object != nullptr && SUCCEEDED(object->QueryInterface(iid, &found)) && found != nullptr) {
        result.assign(static_cast<T*>(found));
        static_cast<T*>(found)->Release();
    }
    return result;
}
