/*
 * Keeps a block of script values that is either owned or lent by a caller, with borrowed_ telling
 * which. Growing past the capacity turns a borrowed array into an owning one, through reallocate
 * and allocValues.
 */
#include "script/VsValueArray.h"

#include <algorithm>
#include <new>
#include <utility>

void VsValueArray::clear()
{
    // Values are released last to first, as the block's destruction does.
    owned_.reset();
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    borrowed_ = false;
}

std::unique_ptr<VsValue[]> VsValueArray::allocValues(int32_t n)
{
    if (n < 0 || n >= kMaxValues) return nullptr;
    return std::unique_ptr<VsValue[]>(new (std::nothrow) VsValue[static_cast<size_t>(n)]);
}

std::unique_ptr<VsValue[]> VsValueArray::reallocate(int32_t n)
{
    std::unique_ptr<VsValue[]> block = allocValues(n);
    if (!block) return nullptr;
    const int32_t kept = std::min(count_, n);
    if (borrowed_) {
        // Copied, because the lender still uses these values; an owned block is freed next, so its
        // values can be moved out instead.
        std::copy(data_, data_ + kept, block.get());
    } else {
        std::move(data_, data_ + kept, block.get());
        owned_.reset();
    }
    return block;
}

bool VsValueArray::resize(int32_t n)
{
    if (n < 0) return false;
    if (n == 0) {
        clear();
        return true;
    }
    if (capacity_ < n) {
        std::unique_ptr<VsValue[]> block = reallocate(n);
        if (!block) return false;
        owned_ = std::move(block);
        data_ = owned_.get();
        capacity_ = n;
        borrowed_ = false;
    } else {
        // Without this, growing again within capacity would show old values: 5 to 2 clears indexes
        // 2 to 4, so a later resize to 4 finds undefined ones.
        for (int32_t i = n; i < count_; ++i) data_[i].clear();
    }
    count_ = n;
    return true;
}

void VsValueArray::borrow(VsValue* values, int32_t count)
{
    clear();
    if (values == nullptr || count <= 0) return;
    data_ = values;
    count_ = count;
    capacity_ = count;
    borrowed_ = true;
}
