#include "traversal/GArrayFill.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(FillIntArray, SetsTheCountAndEveryElement)
{
    Array<int32_t> array;
    array.append(9);
    fillIntArray(array, 37, -4);
    ASSERT_EQ(array.getCount(), 37);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data()) % 16, 0u);
    for (int32_t value : array)
        EXPECT_EQ(value, -4);
    fillIntArray(array, 2, 1);
    EXPECT_EQ(array.getCount(), 2);
    fillIntArray(array, -1, 1);
    EXPECT_EQ(array.getCount(), 0);
}
