#include "nodes/time/GvTimeSensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "support/RecordingBrowserServices.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvRouteConnection.h"

namespace {

struct Event {
    std::wstring name;
    double value;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& event, std::ostream* out)
{
    *out << std::string(event.name.begin(), event.name.end()) << "=" << event.value;
}

// A time sensor with a settable browser time, and every event of its outputs recorded in arrival order.
class TimeSensorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sensor->setBrowser(&browser);
        for (const wchar_t* name : {L"cycleTime", L"fraction", L"isActive", L"time", L"startTime", L"stopTime"})
            watch(name);
    }

    void watch(const wchar_t* name)
    {
        auto* connection = new GvCCallbackConnection;
        watches_.push_back({this, name});
        connection->userData = &watches_.back();
        connection->callback = &record;
        sensor->getFieldByName(name)->addConnection(connection);
    }

    static void record(void* userData, GvField* field, double)
    {
        auto* watch = static_cast<Watch*>(userData);
        double value = 0.0;
        if (auto* time = rtCast<GvSFTime>(field))
            value = time->getValue();
        else if (auto* number = rtCast<GvSFFloat>(field))
            value = number->getValue();
        else if (auto* flag = rtCast<GvSFBool>(field))
            value = flag->getValue();
        watch->test->events.push_back({watch->name, value});
    }

    // Ticks at world time now; the events it sent.
    std::vector<Event> tickAt(double now)
    {
        browser.time = now;
        events.clear();
        sensor->tick(now);
        return events;
    }

    void send(const wchar_t* name, double value)
    {
        GvSFTime event(value);
        ASSERT_TRUE(sendEventIn(&event, sensor, sensor->getFieldTable()->findEventIn(name, false)));
    }

    struct Watch {
        TimeSensorTest* test;
        std::wstring name;
    };

    // Stable addresses: the connections keep pointers into it.
    std::deque<Watch> watches_;
    RecordingBrowserServices browser;
    GvNodeHandle held{new GvTimeSensor};
    GvTimeSensor* sensor = static_cast<GvTimeSensor*>(held.get());
    std::vector<Event> events;
};

}  // namespace

TEST_F(TimeSensorTest, OneCycleSendsItsFractionsThenEndsWithFractionOneCycleTimeTimeAndInactive)
{
    constexpr double t = 10.0;
    sensor->cycleInterval.setValue(2.0);
    sensor->startTime.setValue(t);
    tickAt(t - 1.0);

    EXPECT_EQ(tickAt(t + 0.5), (std::vector<Event>{{L"isActive", 1}, {L"cycleTime", t},
                                                   {L"fraction", 0.25f}, {L"time", t + 0.5}}));
    EXPECT_EQ(tickAt(t + 1.9), (std::vector<Event>{{L"fraction", 0.95f}, {L"time", t + 1.9}}));
    EXPECT_EQ(tickAt(t + 2.3), (std::vector<Event>{{L"fraction", 1.0}, {L"cycleTime", t + 2.0},
                                                   {L"time", t + 2.3}, {L"isActive", 0}}));
    EXPECT_TRUE(tickAt(t + 3.0).empty());
}

TEST_F(TimeSensorTest, QuietCases)
{
    // Default fields: startTime 0, one cycle of 1 long over before the first tick.
    EXPECT_TRUE(tickAt(1000.0).empty());
    EXPECT_TRUE(tickAt(1001.0).empty());
    EXPECT_EQ(sensor->isActive.getValue(), 0);

    // A second tick at the same time without loop repeats nothing.
    sensor->startTime.setValue(1002.0);
    sensor->cycleInterval.setValue(5.0);
    EXPECT_FALSE(tickAt(1003.0).empty());
    EXPECT_TRUE(tickAt(1003.0).empty());
}

TEST_F(TimeSensorTest, ALoopTickedOnACycleBoundarySendsFractionOneNotZero)
{
    sensor->loop.setValue(true);
    sensor->startTime.setValue(1.0);
    EXPECT_EQ(tickAt(4.0), (std::vector<Event>{{L"isActive", 1}, {L"cycleTime", 4.0}, {L"fraction", 1.0},
                                               {L"time", 4.0}}));
    // The same time again: "time" once more, and fraction 1 again since the remainder is still zero.
    EXPECT_EQ(tickAt(4.0), (std::vector<Event>{{L"cycleTime", 4.0}, {L"fraction", 1.0}, {L"time", 4.0}}));
}

TEST_F(TimeSensorTest, AStartTimeSentWhileActiveWaitsUntilTheStop)
{
    sensor->loop.setValue(true);
    tickAt(0.5);
    ASSERT_EQ(sensor->isActive.getValue(), 1);

    browser.time = 0.6;
    events.clear();
    send(L"startTime", 5.0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sensor->startTime.getValue(), 0.0);

    // A stop below startTime is ignored while active; one above it stops the loop at its time.
    send(L"stopTime", -1.0);
    EXPECT_EQ(sensor->stopTime.getValue(), 0.0);
    send(L"stopTime", 2.0);
    EXPECT_EQ(events, (std::vector<Event>{{L"stopTime", 2.0}}));

    const std::vector<Event> end = tickAt(2.0);
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(end[end.size() - 2], (Event{L"isActive", 0}));
    EXPECT_EQ(end.back(), (Event{L"startTime", 5.0}));
    EXPECT_EQ(sensor->startTime.getValue(), 5.0);

    // Inactive now: a stop below the start is stored.
    browser.time = 2.5;
    send(L"stopTime", 1.0);
    EXPECT_EQ(sensor->stopTime.getValue(), 1.0);
}

TEST_F(TimeSensorTest, ADeferredStartEarlierThanTheStopIsDropped)
{
    sensor->loop.setValue(true);
    tickAt(0.5);
    browser.time = 0.6;
    send(L"startTime", 0.7);
    send(L"stopTime", 2.0);
    tickAt(2.0);
    EXPECT_EQ(sensor->isActive.getValue(), 0);
    EXPECT_EQ(sensor->startTime.getValue(), 0.0);
}

TEST_F(TimeSensorTest, AnIntervalOfZeroOrLessOrNoNumberNeverRunsAndSendsNothingUnbounded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const double interval : {0.0, -1.0, nan, infinity}) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(testing::Message() << interval << " loop " << loop);
            events.clear();
            GvNodeHandle other(new GvTimeSensor);
            auto* s = static_cast<GvTimeSensor*>(other.get());
            s->loop.setValue(loop);
            s->cycleInterval.setValue(interval);
            for (const double now : {-1.0, 0.0, 0.5, 1.0, 7.0})
                EXPECT_EQ(s->tick(now), 0);
            EXPECT_EQ(s->isActive.getValue(), 0);
            EXPECT_TRUE(s->fraction.isDefault());
            EXPECT_TRUE(s->time.isDefault());
            EXPECT_TRUE(s->cycleTime.isDefault());
        }
    }
}

TEST_F(TimeSensorTest, ARunningSensorWhoseIntervalBecomesZeroOnlyTurnsInactive)
{
    sensor->loop.setValue(true);
    tickAt(0.5);
    sensor->cycleInterval.setValue(0.0);
    EXPECT_EQ(tickAt(1.0), (std::vector<Event>{{L"isActive", 0}}));
    for (const Event& event : tickAt(2.0))
        EXPECT_TRUE(std::isfinite(event.value));
}

TEST_F(TimeSensorTest, EndTimeAndDuration)
{
    struct Case {
        double start, stop, interval;
        bool loop;
        double end, duration;
    };
    const Case cases[] = {
        {1.0, 0.0, 2.0, false, 3.0, 2.0},   // one cycle
        {1.0, 0.0, 2.0, true, -1.0, 2.0},   // loops for ever
        {1.0, 2.0, 4.0, false, 2.0, 1.0},   // cut by the stop
        {1.0, 9.0, 2.0, true, 9.0, 8.0},    // loops until the stop
    };
    for (const Case& c : cases) {
        sensor->startTime.setValue(c.start);
        sensor->stopTime.setValue(c.stop);
        sensor->cycleInterval.setValue(c.interval);
        sensor->loop.setValue(c.loop);
        EXPECT_EQ(sensor->endTime(), c.end) << c.start << " " << c.stop << " " << c.loop;
        EXPECT_EQ(sensor->duration(), c.duration) << c.start << " " << c.stop << " " << c.loop;
    }
}

TEST_F(TimeSensorTest, TheFractionOutputAnswersToItsChangedName)
{
    const GvFieldTable* table = sensor->getFieldTable();
    EXPECT_EQ(table->findEventOut(L"fraction_changed", false), table->indexOf(L"fraction"));
    EXPECT_EQ(table->nodeTag, 91);
    EXPECT_EQ(table->classFlags, GvFieldTable::kTimeDependentClass | GvFieldTable::kClassFlag8);
}

TEST_F(TimeSensorTest, TheFirstRenderOrDefaultWalkAsksTheBrowserToFileTheSensor)
{
    struct Case {
        bool registerNodes;
        bool withBrowser;
        bool alreadyRegistered;
        bool asks;
    };
    const Case cases[] = {
        {true, true, false, true},
        {false, true, false, false},
        {true, false, false, false},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registerNodes << c.withBrowser << c.alreadyRegistered);
        RecordingBrowserServices services;
        GTraversal traversal;
        traversal.registerNodes = c.registerNodes;
        traversal.browser = c.withBrowser ? &services : nullptr;
        GvNodeHandle timeHold(new GvTimeSensor);
        GvNodeHandle plainHold(new GvSensor);
        for (GvNode* node : {timeHold.get(), plainHold.get()}) {
            if (c.alreadyRegistered)
                node->setFlag(GvNode::kRegistered);
        }
        EXPECT_EQ(timeHold->doRender(traversal), 1);
        EXPECT_EQ(plainHold->doRender(traversal), 1);
        // The time sensor's default hook does nothing; a plain sensor's registers it.
        EXPECT_EQ(timeHold->doGeneric(traversal), 1);
        EXPECT_EQ(services.timeSensors.getCount(), c.asks ? 1 : 0);
        EXPECT_EQ(services.registered.getCount(), c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(services.timeSensors.get1Value(0), timeHold.get());
            EXPECT_EQ(services.registered.get1Value(0), plainHold.get());
        }
    }
}

TEST_F(TimeSensorTest, ChangedStartAndStopTimesAskForAnotherTickInTheFrame)
{
    browser.time = 3.0;
    send(L"startTime", 4.0);
    send(L"stopTime", 9.0);
    EXPECT_EQ(sensor->startTime.getValue(), 4.0);
    EXPECT_EQ(sensor->stopTime.getValue(), 9.0);
    // Only the start queues an inactive sensor; its stop is simply stored.
    EXPECT_EQ(browser.pendingTimeNodes.getCount(), 1);

    sensor->loop.setValue(true);
    tickAt(5.0);
    send(L"stopTime", 12.0);
    EXPECT_EQ(browser.pendingTimeNodes.getCount(), 2);
}
