#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GTickList.h"
#include "core/GWorldClock.h"
#include "nodes/followers/GvCoordinateDamper.h"
#include "nodes/followers/GvOrientationDamper.h"
#include "nodes/followers/GvPositionDamper.h"
#include "nodes/followers/GvScalarDamper.h"
#include "support/EventRecorder.h"
#include "support/RecordingBrowserServices.h"
#include "support/WorldPlayer.h"

namespace {

using Events = std::vector<std::wstring>;

class GvDamperNodeTest : public testsupport::WorldPlayer {
protected:
    GTickList& ticks() { return player->worldClock().tickList(); }
    // Ticks the browser's list every 0.1 s until it is empty, at most limit times; the ticks run.
    int32_t tickUntilIdle(int32_t limit = 1000)
    {
        int32_t count = 0;
        while (ticks().getCount() > 0 && count < limit) {
            ++count;
            clock_ += 0.1;
            ticks().tick(clock_);
        }
        return count;
    }
    double clock_ = 0.0;
};

}  // namespace

// Started by its initial values, the damper moves without announcing it, then ends with "isActive" FALSE
// followed by the destination.
TEST_F(GvDamperNodeTest, InitialValuesStartTheMotionWithoutIsActive)
{
    ASSERT_TRUE(load("DEF D ScalarDamper { initialValue 0 initialDestination 1 }\n"));
    auto* damper = named<GvScalarDamper>(L"D");
    ASSERT_NE(damper, nullptr);
    EXPECT_TRUE(ticks().contains(&damper->damper));
    EXPECT_EQ(damper->isActive.getValue(), 0);
    EventRecorder recorder;
    recorder.watch(*damper, L"isActive");
    recorder.watch(*damper, L"value_changed");
    const int32_t count = tickUntilIdle();
    const Events& events = recorder.events();
    ASSERT_EQ(events.size(), static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i + 2 < count; ++i)
        EXPECT_EQ(events[i].rfind(L"value_changed=", 0), 0u) << i;
    EXPECT_EQ(events[events.size() - 2], L"isActive=FALSE");
    EXPECT_EQ(events.back(), L"value_changed=1");
    EXPECT_FALSE(ticks().contains(&damper->damper));
}

TEST_F(GvDamperNodeTest, EventsDuringAMotion)
{
    ASSERT_TRUE(load("DEF D PositionDamper { tau 0.5 order 9 }\n"));
    auto* damper = named<GvPositionDamper>(L"D");
    ASSERT_NE(damper, nullptr);
    // An order past 5 from the world runs as 5.
    EXPECT_EQ(damper->damper.getOrder(), 5);
    EventRecorder recorder;
    recorder.watch(*damper, L"isActive");
    recorder.watch(*damper, L"value_changed");
    send(L"D", L"set_destination", L"2 0 0");
    EXPECT_EQ(recorder.events(), Events{L"isActive=TRUE"});
    EXPECT_TRUE(ticks().contains(&damper->damper));
    // The destination it is heading for already sends nothing.
    send(L"D", L"set_destination", L"2 0 0");
    EXPECT_EQ(recorder.events().size(), 1u);
    ticks().tick(clock_ += 0.1);
    ticks().tick(clock_ += 0.1);
    ASSERT_EQ(recorder.events().size(), 3u);
    // set_value jumps there at once and the motion goes on towards the same destination.
    send(L"D", L"set_value", L"5 0 0");
    EXPECT_EQ(recorder.events().back(), L"value_changed=5 0 0");
    ticks().tick(clock_ += 0.1);
    EXPECT_GT(damper->value_changed.getValue().x, 4.0f);
    // tau applies from the next tick: 0 lands at once.
    send(L"D", L"tau", L"0");
    EXPECT_EQ(damper->damper.getTau(), 0.0);
    ticks().tick(clock_ += 0.1);
    const Events& events = recorder.events();
    EXPECT_EQ(events[events.size() - 2], L"isActive=FALSE");
    EXPECT_EQ(events.back(), L"value_changed=2 0 0");
    // "order" is read once, when reading completes.
    send(L"D", L"order", L"1");
    EXPECT_EQ(damper->damper.getOrder(), 5);
}

TEST_F(GvDamperNodeTest, OrientationAndCoordinateDampers)
{
    ASSERT_TRUE(load("DEF R OrientationDamper { tau 0.2 }\n"
                     "DEF C CoordinateDamper { tau 0.2 initialValue [ 1 1 1 ] initialDestination [ 1 1 1 ] }\n"));
    auto* orientation = named<GvOrientationDamper>(L"R");
    auto* coordinates = named<GvCoordinateDamper>(L"C");
    ASSERT_NE(orientation, nullptr);
    ASSERT_NE(coordinates, nullptr);
    send(L"R", L"set_destination", L"0 1 0 3.14");
    send(L"C", L"set_destination", L"[ 1 1 1, 0 4 0 ]");
    ticks().tick(clock_ += 0.1);
    // The new point grows out from the origin in the first tick.
    ASSERT_EQ(coordinates->value_changed.getCount(), 2);
    const Point3<float> grown = coordinates->value_changed.storage()[1];
    EXPECT_GT(grown.y, 0.0f);
    EXPECT_LT(grown.y, 4.0f);
    float previous = 0.0f;
    for (int32_t i = 0; i < 20; ++i) {
        const Rotation& r = orientation->value_changed.getValue();
        EXPECT_NEAR(r.y, 1.0f, 1e-5f);
        EXPECT_GE(r.angle, previous);
        previous = r.angle;
        ticks().tick(clock_ += 0.1);
    }
    tickUntilIdle();
    const Rotation& last = orientation->value_changed.getValue();
    EXPECT_NEAR(last.y, 1.0f, 1e-5f);
    EXPECT_NEAR(last.angle, 3.14f, 1e-5f);
    EXPECT_EQ(coordinates->value_changed.getCount(), 2);
}

// A damper whose reading completed without a browser joins one's tick list once it has a browser.
TEST(GvDamperNodeWithoutBrowser, JoinsTheTickListLater)
{
    GTickList list;
    for (const bool byEvent : {false, true}) {
        RecordingBrowserServices browser;
        GvNodeHandle held(new GvScalarDamper);
        auto& damper = static_cast<GvScalarDamper&>(*held);
        damper.initialDestination.setValue(1.0f);
        // By event: the browser offered no tick list while reading completed.
        if (byEvent)
            damper.setBrowser(&browser);
        damper.afterRead();
        EXPECT_TRUE(damper.damper.isActive());
        EXPECT_EQ(list.getCount(), 0);
        browser.tickList = {&list, &GTickList::timeCallback};
        if (byEvent) {
            GvSFFloat destination(2.0f);
            damper.setDestination(&destination);
        } else {
            damper.setBrowser(&browser);
        }
        EXPECT_TRUE(list.contains(&damper.damper)) << byEvent;
        held = GvNodeHandle();
        // The node went with its handle and left the list.
        EXPECT_EQ(list.getCount(), 0) << byEvent;
    }
}
