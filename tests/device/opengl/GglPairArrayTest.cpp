#include "device/opengl/GglPairArray.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(GglPairArray, AppendsGrowGeometricallyOnAlignedStorage)
{
    GglPairArray array;
    int32_t reallocations = 0;
    const GglIntPair* storage = nullptr;
    for (int32_t i = 0; i < 100000; ++i) {
        array.appendIntPair({i, -i});
        if (array.data() != storage) {
            storage = array.data();
            ++reallocations;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(storage) % 16, 0u);
        }
    }
    EXPECT_EQ(array.size(), 100000);
    EXPECT_EQ(array[99999].second, -99999);
    // Geometric growth: a few dozen reallocations, not one per 1024 pairs.
    EXPECT_LT(reallocations, 40);
}

TEST(GglPairArray, ABorrowedArrayCopiesOnItsFirstWriteAndLeavesTheOwnerAlone)
{
    GglIntPair owned[2] = {{1, 2}, {3, 4}};
    GglPairArray array;
    array.borrow(owned, 2, true);
    array.appendIntPair({5, 6});
    EXPECT_FALSE(array.isBorrowed());
    EXPECT_NE(array.data(), owned);
    EXPECT_EQ(array.size(), 3);
    EXPECT_EQ(array[1].second, 4);
    EXPECT_EQ(array[2].first, 5);
    EXPECT_EQ(owned[1].first, 3);
}

TEST(GglPairArray, ResizeKeepsWhatFitsAndTakesBorrowedPairsOver)
{
    GglIntPair owned[3] = {{1, 1}, {2, 2}, {3, 3}};
    GglPairArray array;
    array.borrow(owned, 3, false);
    array.resizePairArray(2, false);
    EXPECT_FALSE(array.isBorrowed());
    EXPECT_EQ(array.size(), 2);
    EXPECT_EQ(array.capacity(), 2);
    EXPECT_EQ(array[1].first, 2);

    const GglIntPair* storage = array.data();
    array.resizePairArray(1, false);
    EXPECT_EQ(array.data(), storage);
    EXPECT_EQ(array.capacity(), 2);
    array.resizePairArray(1, true);
    EXPECT_EQ(array.capacity(), 1);
    array.resizePairArray(4, false);
    EXPECT_EQ(array.size(), 4);
    EXPECT_EQ(array[0].first, 1);
    EXPECT_EQ(array[3].first, 0);
}

}  // namespace
