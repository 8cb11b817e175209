#pragma once

// The counted base of the collaboration objects (tokens, connections, clients). The count is plain: every
// holder runs on the thread of one session. AddRef and Release are named as ComRef expects, so holders keep
// these objects through ComRef.

#include "platform/com/ComRef.h"

#include <cstdint>
#include <utility>

class CRefCountible {
public:
    CRefCountible() = default;
    virtual ~CRefCountible() = default;
    CRefCountible(const CRefCountible&) = delete;
    CRefCountible& operator=(const CRefCountible&) = delete;

    void AddRef() { ++refCount_; }
    // The last release destroys the object.
    void Release()
    {
        if (--refCount_ == 0)
            Destroy();
    }
    int32_t refCount() const { return refCount_; }

protected:
    virtual void Destroy() { delete this; }

private:
    int32_t refCount_ = 0;
};

// A new counted object, held once by the answer.
template <class T, class... Args>
ComRef<T> makeCounted(Args&&... args)
{
    ComRef<T> held;
    held.assign(new T(std::forward<Args>(args)...));
    return held;
}
