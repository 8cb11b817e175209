#pragma once

// The growable array of script values behind the script-value list field (GvMFValue). Its block is owned,
// or borrowed from someone else and then never freed. Every new value starts undefined.

#include <cstdint>
#include <memory>

#include "script/VsValue.h"

class VsValueArray {
public:
    // A request of this many values or more fails as an allocation failure.
    static constexpr int32_t kMaxValues = int32_t{1} << 28;

    VsValueArray() = default;
    ~VsValueArray() { clear(); }
    VsValueArray(const VsValueArray&) = delete;
    VsValueArray& operator=(const VsValueArray&) = delete;

    int32_t count() const { return count_; }
    int32_t capacity() const { return capacity_; }
    bool isBorrowed() const { return borrowed_; }
    VsValue& operator[](int32_t i) { return data_[i]; }
    const VsValue& operator[](int32_t i) const { return data_[i]; }

    // Frees an owned block (each value released, then the memory); a borrowed one is let go untouched.
    // The array is empty afterwards.
    void clear();
    // n = 0 clears. Otherwise the values from n to the count are reset; below capacity n a block of
    // exactly n values takes the first min(count, n) values and the array owns its block from then on.
    // False, with the array unchanged, when the block cannot be had.
    bool resize(int32_t n);
    // Uses count values that belong to the caller, who keeps them alive as long as the array uses them.
    void borrow(VsValue* values, int32_t count);

    // A block of n undefined values; null for a negative n, n >= kMaxValues or when memory runs out.
    static std::unique_ptr<VsValue[]> allocValues(int32_t n);

private:
    // A new block of n values holding the first min(count, n) values, the old block freed unless
    // borrowed; null, with nothing changed, when the block cannot be had.
    std::unique_ptr<VsValue[]> reallocate(int32_t n);

    VsValue* data_ = nullptr;
    std::unique_ptr<VsValue[]> owned_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool borrowed_ = false;
};
