#pragma once

// The typed automation access of the numeric lists (setValue, set1Value, getSize, getValue, get1Value),
// shared by the .cpp files of the numeric and vector list classes. Values cross the interface as flat
// arrays of K scalars per element; the list is any MF instance over plain element storage.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/ComTypes.h"

// The list becomes n / K elements copied from values; clears 0x02 and touches.
template <int K, class Scalar, class List>
HRESULT gvListSetValue(List& list, int32_t n, const Scalar* values)
{
    if (n < 0)
        return E_INVALIDARG;
    if (n > 0 && values == nullptr)
        return E_POINTER;
    const int32_t count = n / K;
    try {
        list.setCount(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (count > 0)
        std::memcpy(static_cast<void*>(list.storage().writableData()), values,
                    sizeof(Scalar) * K * static_cast<size_t>(count));
    list.setDefault(false);
    list.touch();
    return S_OK;
}

// Element i := value (K scalars), growing the list to i + 1 first when needed; clears 0x02 and touches.
// A negative i stores nothing.
template <int K, class Scalar, class List>
HRESULT gvListSet1Value(List& list, int32_t i, const Scalar* value)
{
    if (value == nullptr)
        return E_POINTER;
    if (i < 0)
        return S_OK;
    const int32_t count = list.getCount();
    if (i >= count) {
        if (i == std::numeric_limits<int32_t>::max())
            return E_INVALIDARG;
        try {
            list.resize(i + 1, false, false);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The growth rule zeroes only what it newly allocates; the elements between the old count and i
        // may still hold values of an earlier, longer list.
        auto* data = list.storage().writableData();
        std::memset(static_cast<void*>(data + count), 0, sizeof(*data) * static_cast<size_t>(i - count));
    }
    std::memcpy(static_cast<void*>(list.storage().writableData() + i), value, sizeof(Scalar) * K);
    list.setDefault(false);
    list.touch();
    return S_OK;
}

template <class List>
HRESULT gvListGetSize(const List& list, int32_t* n)
{
    if (n == nullptr)
        return E_POINTER;
    *n = list.getCount();
    return S_OK;
}

// Copies the first n scalars of the list (n clipped to the list).
template <int K, class Scalar, class List>
HRESULT gvListGetValue(const List& list, int32_t n, Scalar* values)
{
    const int64_t available = int64_t{list.getCount()} * K;
    const int64_t copied = std::clamp<int64_t>(n, 0, available);
    if (copied == 0)
        return S_OK;
    if (values == nullptr)
        return E_POINTER;
    std::memcpy(values, static_cast<const void*>(list.storage().data()), sizeof(Scalar) * static_cast<size_t>(copied));
    return S_OK;
}

// Element i as K scalars; S_FALSE and nothing written when i is outside the list.
template <int K, class Scalar, class List>
HRESULT gvListGet1Value(const List& list, int32_t i, Scalar* value)
{
    if (value == nullptr)
        return E_POINTER;
    if (i < 0 || i >= list.getCount())
        return S_FALSE;
    std::memcpy(value, static_cast<const void*>(list.storage().data() + i), sizeof(Scalar) * K);
    return S_OK;
}
