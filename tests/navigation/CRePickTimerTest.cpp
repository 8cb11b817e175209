#include <gtest/gtest.h>

#include "navigation/CRePickTimer.h"

namespace {

TEST(CRePickTimerTest, ARePickFallsDueATenthOfASecondAfterBothTheLastFrameAndTheLastRePick)
{
    CRePickTimer timer;
    timer.frameRendered(10.0);
    struct Case {
        double now;
        bool frame;  // a frame is rendered at now instead of asking
        bool due;
    };
    const Case cases[] = {
        {10.05, false, false},  // too soon after the frame
        {10.2, false, true},    // rested
        {10.25, false, false},  // too soon after the re-pick
        {10.31, false, true},
        {10.4, true, false},    // a frame resets the rest
        {10.45, false, false},
        {10.51, false, true},
    };
    for (const Case& c : cases) {
        if (c.frame) {
            timer.frameRendered(c.now);
            continue;
        }
        EXPECT_EQ(timer.due(c.now), c.due) << c.now;
    }
}

}  // namespace
