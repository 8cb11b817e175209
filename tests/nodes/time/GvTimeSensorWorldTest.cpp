#include <gtest/gtest.h>

#include <string>

#include "core/GWorldClock.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/interpolation/GvCoordinateInterpolator.h"
#include "nodes/interpolation/GvPositionInterpolator.h"
#include "nodes/sound/GvAudioClip.h"
#include "nodes/texturing/GvMovieTexture.h"
#include "nodes/time/GvTimeSensor.h"
#include "vrml/GvBoolEnumFields.h"
#include "support/WorldPlayer.h"
#include "traversal/GvSceneInfo.h"

namespace {

// A reference clock the test moves by hand, in seconds.
class ManualClock : public GWorldClock::ReferenceClock {
public:
    bool getTime(int64_t& time) override
    {
        time = static_cast<int64_t>(seconds * 1e7);
        return true;
    }
    double seconds = 100.0;
};

// A browser with a world read from classic-encoding text (given without its header), driven frame by
// frame at chosen world times.
class TimeSensorWorld : public testsupport::WorldPlayer {
protected:
    // World time runs from the world's start on a clock the test moves, as a session sets it up.
    void SetUp() override
    {
        ASSERT_TRUE(player->setOption(L"relativeTime", L"TRUE"));
        player->worldClock().setSyncSource(&clock);
        player->worldClock().resetWorldClock();
    }
    void TearDown() override
    {
        player->worldClock().setSyncSource(nullptr);
        WorldPlayer::TearDown();
    }

    // The events of one frame at exactly that world time.
    void frameAt(double time)
    {
        player->setTime(time);
        player->worldClock().processEvents();
    }

    ManualClock clock;
};

}  // namespace

TEST_F(TimeSensorWorld, ALoopingClockMovesATransformThroughAPositionInterpolator)
{
    ASSERT_TRUE(load("DEF Clock TimeSensor { cycleInterval 4 loop TRUE }\n"
                     "DEF Path PositionInterpolator { key [ 0 1 ] keyValue [ 0 0 0, 4 0 0 ] }\n"
                     "DEF Mover Transform { }\n"
                     "ROUTE Clock.fraction_changed TO Path.set_fraction\n"
                     "ROUTE Path.value_changed TO Mover.set_translation\n"));
    auto& mover = *named<GvTransform>(L"Mover");
    EXPECT_EQ(player->getSceneInfo(false)->timeSensors.getCount(), 1);

    // Two frame steps, one and two seconds after the world started.
    clock.seconds += 1.0;
    player->advanceFrame();
    const double firstTime = player->getTime();
    const Point3<float> first = mover.translation.getValue();
    clock.seconds += 1.0;
    player->advanceFrame();
    const Point3<float> second = mover.translation.getValue();
    EXPECT_DOUBLE_EQ(firstTime, 1.0);
    EXPECT_FLOAT_EQ(first.x, 1.0f);
    EXPECT_FLOAT_EQ(second.x, 2.0f);
    EXPECT_TRUE(named<GvTimeSensor>(L"Clock")->isActive.getValue());
}

TEST_F(TimeSensorWorld, ASensorStartedByAnotherOnesEventStartsInTheSameFrame)
{
    // Started listed first, so the scene information ticks it before the sensor that starts it.
    ASSERT_TRUE(load("DEF Started TimeSensor { startTime 1000 cycleInterval 10 }\n"
                     "DEF Starter TimeSensor { startTime 1 cycleInterval 10 }\n"
                     "ROUTE Starter.cycleTime TO Started.set_startTime\n"));
    auto& started = *named<GvTimeSensor>(L"Started");
    frameAt(1.5);
    EXPECT_TRUE(named<GvTimeSensor>(L"Starter")->isActive.getValue());
    EXPECT_EQ(started.startTime.getValue(), 1.0);
    EXPECT_TRUE(started.isActive.getValue());
}

TEST_F(TimeSensorWorld, InterpolatorsHoldTheirFirstValueAfterReading)
{
    ASSERT_TRUE(load("DEF Points CoordinateInterpolator { keyValue [ 0 0 0, 1 1 1, 2 2 2 ] }\n"
                     "DEF Path PositionInterpolator { key [ 0 1 ] keyValue [ 5 6 7, 0 0 0 ] }\n"));
    EXPECT_EQ(named<GvCoordinateInterpolator>(L"Points")->value.getCount(), 3);
    EXPECT_FLOAT_EQ(named<GvPositionInterpolator>(L"Path")->value.getValue().z, 7.0f);
}

// World time counts from 1970 in the standards: a start that the world gives at or before its load lies in the
// past, so a node that does not loop stays inactive until something sends it a start, whatever time the
// browser's clock starts at.
TEST_F(TimeSensorWorld, ANodeThatDoesNotLoopStaysInactiveWhenItsStartLiesBeforeTheLoad)
{
    const struct {
        const char* node;
        bool active;
    } cases[] = {
        {"TimeSensor { }", false},
        {"TimeSensor { startTime -0.5 cycleInterval 2 }", false},
        {"TimeSensor { loop TRUE }", true},
        {"TimeSensor { startTime 0.1 }", true},
        {"AudioClip { }", false},
        {"AudioClip { loop TRUE }", true},
        {"MovieTexture { }", false},
        {"MovieTexture { startTime 0 }", false},
        {"MovieTexture { loop TRUE }", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        ASSERT_TRUE(load(std::string("DEF Node ") + c.node + "\n"));
        // A clip or movie without a file is asked directly: only a playing Sound asks a clip each frame, and
        // only an opened movie is on the browser's movie list.
        const auto activeNow = [this] {
            GvNode* node = named(L"Node");
            if (auto* clip = rtCast<GvAudioClip>(node))
                return clip->isActiveAt(player->getTime());
            if (rtCast<GvMovieTexture>(node) != nullptr)
                node->tick(player->getTime());
            return rtCast<GvSFBool>(node->getFieldByName(L"isActive"))->getValue() != 0;
        };
        bool everActive = false;
        for (const double step : {0.0, 0.2, 0.3}) {
            clock.seconds += step;
            player->advanceFrame();
            everActive = everActive || activeNow();
        }
        EXPECT_EQ(everActive, c.active);
    }
}

// A start sent at the world's load time is an event of the world's own, not a value of its file: it starts.
TEST_F(TimeSensorWorld, AStartSentAtTheLoadTimeStartsTheSensor)
{
    ASSERT_TRUE(load("DEF Clock TimeSensor { cycleInterval 2 }\n"));
    send(L"Clock", L"set_startTime", L"0");
    clock.seconds += 0.5;
    player->advanceFrame();
    auto& sensor = *named<GvTimeSensor>(L"Clock");
    EXPECT_TRUE(sensor.isActive.getValue());
    EXPECT_FLOAT_EQ(sensor.fraction.getValue(), 0.25f);
}
