#pragma once

// A growable array of (int, int) pairs on 16-byte aligned storage, as the automatic-parameter lists of
// shader programs keep them: (location, semantic). It may borrow storage it does not own; with
// copy-on-write the first append copies the borrowed pairs into storage of its own.

#include <cstdint>

struct GglIntPair {
    int32_t first = 0;
    int32_t second = 0;
};

class GglPairArray {
public:
    GglPairArray() = default;
    GglPairArray(const GglPairArray&) = delete;
    GglPairArray& operator=(const GglPairArray&) = delete;
    ~GglPairArray();

    // Refers to count pairs owned elsewhere, which must outlive the array's use of them.
    void borrow(GglIntPair* pairs, int32_t count, bool copyOnWrite);
    // Stores the pair at the end; full storage grows geometrically (by at least 1024 pairs from 1024 on).
    void appendIntPair(const GglIntPair& pair);
    // Own storage that already fits (exactly, with exact) only changes the size; otherwise the array gets
    // own storage of count pairs holding the first min(size, count) pairs, the rest zero.
    void resizePairArray(int32_t count, bool exact);

    int32_t size() const { return size_; }
    int32_t capacity() const { return capacity_; }
    bool isBorrowed() const { return borrowed_; }
    const GglIntPair* data() const { return pairs_; }
    const GglIntPair& operator[](int32_t index) const { return pairs_[index]; }

private:
    // Own storage of capacity pairs holding the first keep pairs of the current ones.
    void reallocate(int32_t capacity, int32_t keep);

    GglIntPair* pairs_ = nullptr;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
    bool borrowed_ = false;
    bool copyOnWrite_ = false;
};
