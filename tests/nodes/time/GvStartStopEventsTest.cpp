#include "nodes/time/GvStartStopEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Stop = GvStartStopEvents::Stop;

struct StopCase {
    const char* name;
    bool running;
    bool atStartRefused;
    double stop;
    Stop result;
    double storedStop;
};

TEST(GvStartStopEvents, AStopIsStoredWhileIdleAndRefusedBeforeTheStartWhileRunning)
{
    // The start is 10 and the stored stop 5 in every case.
    const StopCase cases[] = {
        {"idle, before the start", false, false, 2.0, Stop::kStored, 2.0},
        {"idle, at the start", false, true, 10.0, Stop::kStored, 10.0},
        {"running, before the start", true, false, 9.0, Stop::kRefused, 5.0},
        {"running, at the start", true, false, 10.0, Stop::kAccepted, 10.0},
        {"running, at the start, refused there", true, true, 10.0, Stop::kRefused, 5.0},
        {"running, after the start", true, true, 12.0, Stop::kAccepted, 12.0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        GvSFTimeAbs start(10.0);
        GvSFTimeAbs stop(5.0);
        GvStartStopEvents events;
        int applied = 0;
        EXPECT_EQ(events.stop(stop, start, c.stop, c.running, 1.0, c.atStartRefused, [&](double) { ++applied; }),
                  c.result);
        EXPECT_EQ(stop.getValue(), c.storedStop);
        EXPECT_EQ(applied, 0);
    }
}

TEST(GvStartStopEvents, AStartHeldWhileRunningIsAppliedOnlyByAStopOfItsValueInTheSameFrame)
{
    GvSFTimeAbs start(1.0);
    GvSFTimeAbs stop(0.0);
    GvStartStopEvents events;
    EXPECT_TRUE(events.start(start, 1.0, false, 0.5));
    EXPECT_TRUE(start.received);
    EXPECT_FALSE(events.start(start, 4.0, true, 2.0));
    EXPECT_EQ(events.heldStart(), 4.0);

    std::vector<double> applied;
    const auto apply = [&](double value) {
        applied.push_back(value);
        start.setValue(value);
    };
    // Another value, or the same value a frame later, leaves the held start alone.
    EXPECT_EQ(events.stop(stop, start, 3.0, true, 2.0, false, apply), Stop::kAccepted);
    EXPECT_EQ(events.stop(stop, start, 4.0, true, 2.5, false, apply), Stop::kAccepted);
    EXPECT_TRUE(applied.empty());

    EXPECT_FALSE(events.start(start, 6.0, true, 3.0));
    EXPECT_EQ(events.stop(stop, start, 6.0, true, 3.0, true, apply), Stop::kRefused);
    EXPECT_EQ(applied, std::vector<double>{6.0});
    EXPECT_EQ(start.getValue(), 6.0);
}

}  // namespace
