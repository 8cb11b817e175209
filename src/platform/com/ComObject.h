#pragma once
// The interlocked reference count of a COM-shaped object. A class that implements several interfaces
// declares COM_REFERENCE_COUNT() once, so every interface shares the count; the last Release deletes it.

#include <atomic>
#include <cstdint>

#include "platform/com/ComTypes.h"

class ComCount {
public:
    uint32_t add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<uint32_t> count_{1};
};

#define COM_REFERENCE_COUNT()                                                                                  \
    uint32_t AddRef() override { return refs_.add(); }                                                         \
    uint32_t Release() override                                                                                \
    {                                                                                                          \
        const uint32_t left = refs_.release();                                                                 \
        if (left == 0)                                                                                         \
            delete this;                                                                                       \
        return left;                                                                                           \
    }                                                                                                          \
    ComCount refs_

// Hands out iface (adding a reference) for QueryInterface.
template <class T>
HRESULT comHandOut(T* iface, void** object)
{
    iface->AddRef();
    *object = iface;
    return 0;
}

// QueryInterface of an object that answers IUnknown and one interface, own.
template <class T>
HRESULT comQuerySingle(T* self, REFIID iid, const IID& own, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == own)
        return comHandOut(self, object);
    return E_NOINTERFACE;
}
