#include "base/GClock.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kStartMicros = 1'700'000'000'000'000;

// Time sources that move only when a test moves them.
class FakeClockSource : public GClockSource {
public:
    bool counter(int64_t& now) override
    {
        now = count;
        return counterOk;
    }
    bool counterFrequency(int64_t& f) override
    {
        f = frequency;
        return frequencyOk;
    }
    uint32_t milliseconds() override { return ms; }
    int64_t systemMicroseconds() override { return micros; }

    int64_t count = 0;
    int64_t frequency = 1000;
    bool counterOk = true;
    bool frequencyOk = true;
    uint32_t ms = 0;
    int64_t micros = kStartMicros;
};

class ClockTest : public ::testing::Test {
protected:
    FakeClockSource source;
    GClock clock{source};
};

double seconds(int64_t micros)
{
    return double(micros) / 1e6;
}

}

TEST_F(ClockTest, MillisecondModeResyncsOnceAMinute)
{
    source.ms = 5000;
    EXPECT_DOUBLE_EQ(clock.currentTime(2), seconds(kStartMicros));

    // The system clock drifts away; mode 2 follows the timer until a minute has passed.
    source.micros = kStartMicros + 90'000'000;
    source.ms = 5000 + 59999;
    EXPECT_DOUBLE_EQ(clock.currentTime(2), seconds(kStartMicros) + 59.999);
    source.ms = 5000 + 60000;
    EXPECT_DOUBLE_EQ(clock.currentTime(2), seconds(kStartMicros + 90'000'000));
}

TEST_F(ClockTest, WrapOnlyModeFollowsTheTimerPastAMinute)
{
    source.ms = 100;
    clock.initTimer(3);
    source.micros += 5'000'000;
    source.ms = 100 + 120000;
    EXPECT_DOUBLE_EQ(clock.currentTime(3), seconds(kStartMicros) + 120.0);
}

TEST_F(ClockTest, TimerWrapReanchorsInsteadOfGoingBack)
{
    for (int32_t mode : {2, 3}) {
        SCOPED_TRACE(mode);
        source.micros = kStartMicros;
        source.ms = 0xFFFFFF00u;
        clock.initTimer(mode);
        source.ms = 0xFFFFFFF0u;
        EXPECT_DOUBLE_EQ(clock.currentTime(mode), seconds(kStartMicros) + 0.24);

        source.micros = kStartMicros + 300'000;
        source.ms = 0x10;
        EXPECT_DOUBLE_EQ(clock.currentTime(mode), seconds(kStartMicros + 300'000));
    }
}

TEST_F(ClockTest, CounterModeRunsFromItsAnchor)
{
    source.count = 10'000;
    clock.initTimer(1);
    source.count = 12'500;
    // The counter mode anchors on the system time in whole milliseconds.
    EXPECT_DOUBLE_EQ(clock.currentTime(1), 1'700'000'000.0 + 2.5);
}

TEST_F(ClockTest, CounterModeReanchorsOnFrequencyChangeOrBackwardCounter)
{
    source.count = 1000;
    clock.initTimer(1);

    source.count = 3000;
    source.frequency = 2000;
    source.micros = kStartMicros + 42'000'000;
    EXPECT_DOUBLE_EQ(clock.currentTime(1), 1'700'000'042.0);
    // From the new anchor on, the new frequency counts.
    source.count = 5000;
    EXPECT_DOUBLE_EQ(clock.currentTime(1), 1'700'000'043.0);

    source.count = 4000;
    source.micros = kStartMicros + 50'000'000;
    EXPECT_DOUBLE_EQ(clock.currentTime(1), 1'700'000'050.0);
}

TEST_F(ClockTest, CounterModeKeepsItsTimeWhenTheFrequencyQueryFails)
{
    clock.initTimer(1);
    source.count = 500;
    source.frequencyOk = false;
    source.micros = kStartMicros + 7'000'000;
    EXPECT_DOUBLE_EQ(clock.currentTime(1), 1'700'000'000.5);
}

TEST_F(ClockTest, CounterModeFallsBackToTheSystemTime)
{
    source.frequencyOk = false;
    source.micros = kStartMicros + 1'234'567;
    EXPECT_DOUBLE_EQ(clock.currentTime(1), 1'700'000'001.234);

    // Frequency known but the counter cannot be read.
    FakeClockSource noCounter;
    noCounter.counterOk = false;
    GClock other(noCounter);
    EXPECT_DOUBLE_EQ(other.currentTime(1), 1'700'000'000.0);
}

TEST_F(ClockTest, DefaultModeSettingPreparesTheNewDefaultAfresh)
{
    EXPECT_EQ(clock.defaultMode(), 2);
    source.ms = 1000;
    EXPECT_DOUBLE_EQ(clock.currentTime(0), seconds(kStartMicros));

    source.count = 100;
    clock.initTimer(1);
    // A new default of mode 1 drops the old counter anchor and anchors again now.
    source.count = 9000;
    source.micros = kStartMicros + 60'000'000;
    clock.setDefaultMode(1);
    EXPECT_EQ(clock.defaultMode(), 1);
    source.count = 10000;
    EXPECT_DOUBLE_EQ(clock.currentTime(-1), 1'700'000'061.0);
}

TEST_F(ClockTest, UnknownModeGivesTheSystemTime)
{
    clock.initTimer(7);
    source.micros = kStartMicros + 2'500'000;
    EXPECT_DOUBLE_EQ(clock.currentTime(7), 1'700'000'002.5);

    clock.setDefaultMode(9);
    EXPECT_DOUBLE_EQ(clock.currentTime(0), 1'700'000'002.5);
}

TEST(ProcessClock, GivesSecondsSince1970InEveryMode)
{
    for (int32_t mode : {1, 2, 3}) {
        const double a = currentTime(mode);
        const double b = currentTime(mode);
        EXPECT_GT(a, 1.6e9) << mode;
        if (mode == 1) {
            EXPECT_LE(a, b);
        }
    }
}
