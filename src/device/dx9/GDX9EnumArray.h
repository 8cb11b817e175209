#pragma once
// A growable list of the enumeration's records and values; appending answers a result instead of throwing.

#include "platform/com/ComTypes.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

template <class T>
class GDX9EnumArray {
public:
    HRESULT append(T value)
    {
        try {
            items_.push_back(std::move(value));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    bool contains(const T& value) const { return std::find(items_.begin(), items_.end(), value) != items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    void clear() { items_.clear(); }
    std::vector<T>& items() { return items_; }

private:
    std::vector<T> items_;
};
