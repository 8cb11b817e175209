#include "media/image/GMemoryDC.h"

#include <gtest/gtest.h>

TEST(MemoryDC, CreateSelectsABottomUpBitFieldSectionAtScreenResolution)
{
    GMemoryDC memory;
    ASSERT_TRUE(memory.create(64, 32));
    ASSERT_NE(memory.dc, nullptr);
    ASSERT_NE(memory.bitmap, nullptr);
    EXPECT_EQ(memory.dc->bitmap, memory.bitmap);
    EXPECT_EQ(memory.bitmap->width, 64);
    EXPECT_EQ(memory.bitmap->height, 32) << "positive: rows bottom-up";
    EXPECT_EQ(memory.bitmap->bitCount, 32);
    EXPECT_EQ(memory.bitmap->compression, BI_BITFIELDS);
    EXPECT_EQ(memory.bitmap->masks[0], 0x00FF0000u);
    EXPECT_EQ(memory.bitmap->masks[1], 0x0000FF00u);
    EXPECT_EQ(memory.bitmap->masks[2], 0x000000FFu);
    EXPECT_EQ(memory.bits, memory.bitmap->bits.data());
    EXPECT_EQ(memory.dpiX, 96);
    EXPECT_EQ(memory.dpiY, 96);
    EXPECT_EQ(memory.width, 64);
    EXPECT_EQ(memory.height, 32);

    // A second create lets the first context and section go (the sanitizers see a leak otherwise).
    ASSERT_TRUE(memory.create(8, 8));
    EXPECT_EQ(memory.bitmap->width, 8);
}

TEST(MemoryDC, AFailedSectionLeavesTheContextAndReleaseIsHarmlessTwice)
{
    GMemoryDC memory;
    EXPECT_FALSE(memory.create(kMaxDibSide + 1, 8));
    EXPECT_NE(memory.dc, nullptr);
    EXPECT_EQ(memory.bitmap, nullptr);
    EXPECT_EQ(memory.bits, nullptr);
    memory.release();
    EXPECT_EQ(memory.dc, nullptr);
    memory.release();
    EXPECT_EQ(memory.dc, nullptr);
    EXPECT_EQ(memory.bitmap, nullptr);
}
