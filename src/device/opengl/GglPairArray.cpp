/*
 * Stores integer pairs in aligned memory that the array either owns or borrows. When appending or
 * resizing needs fresh storage, one routine copies the kept pairs, zeroes the rest and leaves the
 * array as owner; borrowed memory is not freed here.
 */
#include "device/opengl/GglPairArray.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::align_val_t kAlignment{16};

GglIntPair* allocatePairs(int32_t count)
{
    return static_cast<GglIntPair*>(::operator new(sizeof(GglIntPair) * static_cast<size_t>(count), kAlignment));
}

void freePairs(GglIntPair* pairs)
{
    if (pairs != nullptr)
        ::operator delete(pairs, kAlignment);
}

}  // namespace

GglPairArray::~GglPairArray()
{
    if (!borrowed_)
        freePairs(pairs_);
}

void GglPairArray::borrow(GglIntPair* pairs, int32_t count, bool copyOnWrite)
{
    if (!borrowed_)
        freePairs(pairs_);
    pairs_ = pairs;
    size_ = capacity_ = std::max(count, 0);
    borrowed_ = true;
    copyOnWrite_ = copyOnWrite;
}

void GglPairArray::reallocate(int32_t capacity, int32_t keep)
{
    // Capacity 0 still gets one pair, so pairs_ is not null afterwards.
    GglIntPair* fresh = allocatePairs(std::max(capacity, 1));
    keep = std::clamp(keep, 0, capacity);
    if (keep > 0)
        std::memcpy(fresh, pairs_, sizeof(GglIntPair) * static_cast<size_t>(keep));
    std::fill(fresh + keep, fresh + std::max(capacity, 1), GglIntPair{});
    if (!borrowed_)
        freePairs(pairs_);
    pairs_ = fresh;
    capacity_ = capacity;
    borrowed_ = false;
    copyOnWrite_ = false;
}

void GglPairArray::appendIntPair(const GglIntPair& pair)
{
    if (borrowed_ && copyOnWrite_)
        reallocate(capacity_, size_);
    if (size_ >= capacity_) {
        // Growth is added to the size: from empty, capacity goes 1, 3, 9, and full storage of 1024
        // pairs becomes 2048.
        const int32_t growth = capacity_ >= 1024 ? std::max(1024, capacity_) : std::max(2 * capacity_, 1);
        reallocate(size_ + growth, size_);
    }
    pairs_[size_++] = pair;
}

void GglPairArray::resizePairArray(int32_t count, bool exact)
{
    count = std::max(count, 0);
    // Borrowed pairs do not qualify, so a resize moves them to own storage even when the count is
    // unchanged.
    if (!borrowed_ && (exact ? capacity_ == count : capacity_ >= count) && pairs_ != nullptr) {
        if (count > size_)
            std::fill(pairs_ + size_, pairs_ + count, GglIntPair{});
        size_ = count;
        return;
    }
    reallocate(count, std::min(size_, count));
    size_ = count;
}
