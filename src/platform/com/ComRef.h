#pragma once
// A counted reference to a COM-shaped interface: one reference held, released on reset or destruction.

#include <utility>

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
