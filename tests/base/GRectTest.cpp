#include <gtest/gtest.h>

#include <cstdint>

#include "base/GRect.h"

TEST(GRectTest, LeftAndBottomEdgesBelongToTheRectangleRightAndTopDoNot)
{
    const GRect rect{10, 20, 30, 40};
    struct Case {
        int32_t x, y;
        bool excluded;
    };
    const Case cases[] = {
        {10, 20, false}, {39, 59, false}, {40, 30, true}, {20, 60, true}, {9, 30, true}, {20, 19, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rectExcludesPoint(rect, c.x, c.y), c.excluded) << c.x << "," << c.y;
}

TEST(GRectTest, ContainmentAndDisjointnessTreatSharedEdgesAsTouching)
{
    const GRect outer{0, 0, 100, 50};
    EXPECT_TRUE(rectContainsRect(outer, GRect{0, 0, 100, 50}));
    EXPECT_TRUE(rectContainsRect(outer, GRect{10, 10, 90, 40}));
    EXPECT_FALSE(rectContainsRect(outer, GRect{10, 10, 91, 40}));
    EXPECT_FALSE(rectContainsRect(outer, GRect{-1, 0, 10, 10}));

    EXPECT_TRUE(rectsDisjoint(outer, GRect{100, 0, 10, 10}));  // shares the right edge
    EXPECT_TRUE(rectsDisjoint(outer, GRect{0, 50, 10, 10}));   // shares the top edge
    EXPECT_FALSE(rectsDisjoint(outer, GRect{99, 49, 10, 10}));
    EXPECT_FALSE(rectsDisjoint(GRect{99, 49, 10, 10}, outer));
}

TEST(GRectTest, ClippingMovesEachEdgeInwardAndLeavesNoAreaOutside)
{
    GRect rect{-10, 5, 50, 100};
    clipRect(rect, GRect{0, 0, 30, 60});
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 5);
    EXPECT_EQ(rect.width, 30);
    EXPECT_EQ(rect.height, 55);

    GRect outside{200, 200, 10, 10};
    clipRect(outside, GRect{0, 0, 30, 60});
    EXPECT_LE(outside.width, 0);
    EXPECT_LE(outside.height, 0);

    // Edges far out do not wrap around.
    GRect huge{INT32_MAX - 5, 0, INT32_MAX, 10};
    clipRect(huge, GRect{0, 0, INT32_MAX, 10});
    EXPECT_EQ(huge.x, INT32_MAX - 5);
    EXPECT_EQ(huge.width, 5);
}
