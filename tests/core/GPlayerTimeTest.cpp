#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/GFramePass.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerOptions.h"
#include "core/GWorldClock.h"
#include "core/GWorldLoader.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/CTimeDependent.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvScene.h"
#include "vrml/GvUpdateCommand.h"

namespace {

// A reference clock the test moves by hand, in seconds.
class ManualClock : public GWorldClock::ReferenceClock {
public:
    bool getTime(int64_t& time) override
    {
        time = static_cast<int64_t>(seconds * 1e7);
        return answers;
    }
    double seconds = 100.0;
    bool answers = true;
};

// Records the values "time_changed" fires with.
struct TimeRecorder {
    std::vector<double> values;
    static void record(void* self, GvField* field, double)
    {
        static_cast<TimeRecorder*>(self)->values.push_back(static_cast<GvSFTime*>(field)->getValue());
    }
    void watch(GvField& field)
    {
        auto* connection = new GvCCallbackConnection;
        connection->userData = this;
        connection->callback = &record;
        field.addConnection(connection);
    }
};

struct TickRecorder : CTimeDependent {
    void tick(double delta, double time) override
    {
        deltas.push_back(delta);
        times.push_back(time);
    }
    std::vector<double> deltas;
    std::vector<double> times;
};

// A node that records the times it is ticked at, standing in for a time sensor.
class TickedNode : public GvNode {
public:
    int32_t tick(double time) override
    {
        times.push_back(time);
        return 0;
    }
    std::vector<double> times;
};

// A browser on relative time driven by a manual clock, as the session sets it up.
class GPlayerTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player->setOption(L"relativeTime", L"TRUE"));
        player->worldClock().setSyncSource(&clock);
        player->worldClock().resetWorldClock();
    }
    void TearDown() override
    {
        player->worldClock().setSyncSource(nullptr);
        player->shutdown();
    }

    ManualClock clock;
    GPlayerHandle player = GPlayer::create();
};

}  // namespace

TEST(GPlayerClockTest, AdvanceWrapsAtTheEndsOfTheRangeAndCounts)
{
    struct Case {
        double rate;
        bool loop;
        double dt;
        double time;
        int64_t loopCount;
        bool running;
    };
    // Range 1..4 starting at 2.
    const Case cases[] = {
        {2.0, true, 0.5, 3.0, 0, true},    // twice as fast, inside the range
        {2.0, true, 1.5, 1.0, 1, true},    // passes the end: back to the start, one wrap
        {-1.0, true, 1.5, 4.0, 1, true},   // passes the start backwards: to the end
        {2.0, false, 1.5, 5.0, 0, false},  // without loop the clock stops running and keeps advancing
        {1.0, true, 2.0, 4.0, 0, true},    // reaching the end exactly is no wrap
    };
    for (const Case& c : cases) {
        GWorldClock::State clock;
        clock.loopStart = 1.0;
        clock.loopEnd = 4.0;
        clock.time = 2.0;
        clock.rate = c.rate;
        clock.loop = c.loop;
        clock.clockRunning = true;
        GWorldClock::advanceClock(clock, c.dt);
        EXPECT_DOUBLE_EQ(clock.time, c.time) << c.rate << " " << c.dt;
        EXPECT_EQ(clock.loopCount, c.loopCount) << c.rate << " " << c.dt;
        EXPECT_EQ(clock.clockRunning, c.running) << c.rate << " " << c.dt;
    }
}

TEST_F(GPlayerTime, RateTwoRunsTwiceAsFastWrapsAtLoopEndAndFiresTimeChanged)
{
    TimeRecorder fired;
    fired.watch(player->timeChanged);
    player->worldClock().state().rate = 2.0;
    player->worldClock().state().loopEnd = 3.0;

    std::vector<double> times;
    for (int i = 0; i < 4; ++i) {
        clock.seconds += 0.5;
        times.push_back(player->tickTime());
    }
    // 1, 2, 3, then 4 passes the end and wraps to the start.
    EXPECT_EQ(times, (std::vector<double>{1.0, 2.0, 3.0, 0.0}));
    EXPECT_EQ(player->worldClock().state().loopCount, 1);
    EXPECT_EQ(fired.values, times);
    EXPECT_DOUBLE_EQ(player->getTime(), 0.0);
}

TEST(GPlayerClockTest, RealTimeCarriesTheWallClockAndIgnoresTheRate)
{
    const GPlayerHandle player = GPlayer::create();
    player->worldClock().state().rate = 5.0;
    const double before = player->getClockTime();
    const double t = player->tickTime();
    EXPECT_GE(t, before);
    EXPECT_LT(t, before + 60.0);
    EXPECT_DOUBLE_EQ(player->timeChanged.getValue(), t);
    player->shutdown();
}

TEST_F(GPlayerTime, PausedClockRepeatsItsTimeAndHoldsATimeSetWhilePaused)
{
    clock.seconds += 2.0;
    EXPECT_DOUBLE_EQ(player->tickTime(), 2.0);
    player->worldClock().runClock();
    player->worldClock().pauseClock();
    EXPECT_EQ(player->worldClock().getClockState(), GWorldClock::kClockPaused);

    clock.seconds += 5.0;
    EXPECT_DOUBLE_EQ(player->tickTime(), 2.0);
    EXPECT_DOUBLE_EQ(player->tickTime(), 2.0);

    player->setTime(7.0);
    EXPECT_DOUBLE_EQ(player->tickTime(), 7.0);
    EXPECT_DOUBLE_EQ(player->tickTime(), 7.0);

    // Running again goes on from the held time.
    player->worldClock().runClock();
    EXPECT_EQ(player->worldClock().getClockState(), GWorldClock::kClockRunning);
    clock.seconds += 1.0;
    EXPECT_DOUBLE_EQ(player->tickTime(), 8.0);
    player->worldClock().stopClock();
    EXPECT_EQ(player->worldClock().getClockState(), GWorldClock::kClockStopped);
}

TEST_F(GPlayerTime, AFailingReferenceClockReadsZero)
{
    clock.answers = false;
    EXPECT_DOUBLE_EQ(player->getClockTime(), 0.0);
}

TEST_F(GPlayerTime, FirstStepAnswersTrueAndAStillWorldThenAsksForNothing)
{
    EXPECT_TRUE(player->advanceFrame());
    player->clearRedraw();
    EXPECT_FALSE(player->advanceFrame());
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    player->clearRedraw();
    clock.seconds += 1.0;
    EXPECT_FALSE(player->advanceFrame());
    player->setRedraw();
    EXPECT_TRUE(player->advanceFrame());
}

TEST_F(GPlayerTime, WorldStartResetsTheClockAndTheTickListsFirstDeltaIsZero)
{
    TickRecorder recorder;
    player->worldClock().tickList().add(&recorder);
    player->worldClock().state().rate = 3.0;
    clock.seconds += 10.0;
    player->advanceFrame();

    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    EXPECT_DOUBLE_EQ(player->worldClock().state().rate, 1.0);
    clock.seconds += 0.25;
    player->advanceFrame();
    clock.seconds += 0.5;
    player->advanceFrame();

    ASSERT_EQ(recorder.times.size(), 3u);
    EXPECT_EQ(recorder.deltas[0], 0.0);
    // The world's time starts near 0 again and the first delta of the world is 0.
    EXPECT_DOUBLE_EQ(recorder.times[1], 0.25);
    EXPECT_EQ(recorder.deltas[1], 0.0);
    EXPECT_DOUBLE_EQ(recorder.times[2], 0.75);
    EXPECT_DOUBLE_EQ(recorder.deltas[2], 0.5);
    player->worldClock().tickList().remove(&recorder);
}

TEST_F(GPlayerTime, SceneUpdatesApplyOnceWorldTimeReachesThem)
{
    auto* world = new GvScene;
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    // A kind nothing applies: it leaves the list once due.
    world->updates.append(new GvUpdateCommand(99, 2.0));
    clock.seconds += 1.0;
    player->advanceFrame();
    EXPECT_EQ(world->updates.getCount(), 1);
    clock.seconds += 1.5;
    player->advanceFrame();
    EXPECT_EQ(world->updates.getCount(), 0);
}

// A time sensor is ticked at the frame's time; it asks for a frame only through a drawn node it changes.
TEST_F(GPlayerTime, TimeSensorsAreTickedAtTheFrameTimeAndAskForNoFrameOfTheirOwn)
{
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    const GvNodeHandle sensor(new TickedNode);
    player->getSceneInfo(false)->timeSensors.append(sensor.get());
    player->clearRedraw();
    clock.seconds += 1.5;
    EXPECT_FALSE(player->advanceFrame());
    auto* ticked = static_cast<TickedNode*>(sensor.get());
    ASSERT_EQ(ticked->times.size(), 1u);
    EXPECT_DOUBLE_EQ(ticked->times[0], 1.5);
    EXPECT_DOUBLE_EQ(player->getTime(), 1.5);
}

// A sensor that arrives later (an Inline's) starts a stopped clock but leaves a held one held: a stepped
// run's sensors all follow the steps, not the wall clock.
TEST_F(GPlayerTime, ASensorRegisteredLaterLeavesAHeldClockHeld)
{
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    ASSERT_TRUE(player->setOption(L"pause", L"TRUE"));
    const GvNodeHandle sensor(new TickedNode);
    player->worldLoader().addTimeSensor(sensor.get());
    EXPECT_EQ(player->worldClock().getClockState(), GWorldClock::kClockPaused);
    clock.seconds += 1.5;
    player->advanceFrame();
    ASSERT_TRUE(player->setOption(L"timeStep", L"0.25"));
    player->advanceFrame();
    const std::vector<double>& times = static_cast<TickedNode*>(sensor.get())->times;
    ASSERT_EQ(times.size(), 2u);
    EXPECT_DOUBLE_EQ(times[0], 0.0);
    EXPECT_DOUBLE_EQ(times[1], 0.25);
}

TEST_F(GPlayerTime, SuspendedEventsLeaveTheCascadeButTheTickListRuns)
{
    TickRecorder recorder;
    player->worldClock().tickList().add(&recorder);
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    player->worldClock().suspendEvents(true);
    EXPECT_FALSE(player->worldClock().processEvents());
    EXPECT_TRUE(player->worldClock().inEventCascade());
    EXPECT_EQ(recorder.times.size(), 1u);
    // setTime closes the cascade.
    player->setTime(1.0);
    EXPECT_FALSE(player->worldClock().inEventCascade());
    player->worldClock().tickList().remove(&recorder);
}

TEST_F(GPlayerTime, FramePassRendersOnlyWhenAFrameIsDueAndAWorldIsLoaded)
{
    int renders = 0;
    int32_t depthSeen = 0;
    TimeRecorder fired;
    fired.watch(player->timeChanged);
    bool answer = true;
    bool encoded = true;
    const GFrameRenderStep render = [&](GPlayer& p, bool& newFrame) {
        ++renders;
        depthSeen = p.lockDepth();
        newFrame = encoded;
        p.clearRedraw();
        return answer;
    };

    // No world: the step asks for a frame but nothing renders.
    GFramePassResult result = runFramePass(*player, {}, render);
    EXPECT_TRUE(result.stepped);
    EXPECT_FALSE(result.rendered);
    EXPECT_EQ(renders, 0);

    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    EXPECT_TRUE(player->worldLoader().isFreshWorld());
    fired.values.clear();
    clock.seconds += 1.0;
    result = runFramePass(*player, {}, render);
    EXPECT_FALSE(player->worldLoader().isFreshWorld());
    EXPECT_TRUE(result.rendered);
    EXPECT_TRUE(result.newFrame);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(depthSeen, 1);
    EXPECT_EQ(player->lockDepth(), 0);
    // The step's time and the same time once more before rendering.
    ASSERT_EQ(fired.values.size(), 2u);
    EXPECT_EQ(fired.values[0], fired.values[1]);

    // Nothing due: no render.
    result = runFramePass(*player, {}, render);
    EXPECT_FALSE(result.stepped);
    EXPECT_EQ(renders, 1);

    // A refused frame is no failure; a failure is reported.
    player->setRedraw();
    encoded = false;
    result = runFramePass(*player, {}, render);
    EXPECT_TRUE(result.rendered);
    EXPECT_FALSE(result.newFrame);
    EXPECT_FALSE(result.failed);
    player->setRedraw();
    answer = false;
    player->worldLoader().setFreshWorld(true);
    result = runFramePass(*player, {true, 64, 48}, render);
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(player->worldLoader().isFreshWorld());
    EXPECT_EQ(player->lockDepth(), 0);
}

TEST(GPlayerTessellationTest, TheControllerNudgesTheScaleTowardsTheTargetRate)
{
    const GPlayerHandle player = GPlayer::create();
    EXPECT_FLOAT_EQ(player->frameRenderer().setTargetFps(20.0f), 20.0f);
    player->options().tessellationScale = 1.0f;
    // On target the answer is -0.00025; a fifth of it is applied.
    EXPECT_NEAR(player->frameRenderer().adaptTessellation(1.0f / 20.0f), 1.0f - 0.00005f, 1e-6f);
    player->options().tessellationScale = 1.0f;
    EXPECT_NEAR(player->frameRenderer().adaptTessellation(1.0f / 10.0f), 1.0f - 0.094f, 0.002f);
    // Targets are clamped; the option rebuilds the controller and refuses rates that are not above 0.
    EXPECT_FLOAT_EQ(player->frameRenderer().setTargetFps(5.0f), 10.0f);
    EXPECT_TRUE(player->setOption(L"NurbsTargetFps", L"100"));
    EXPECT_FLOAT_EQ(player->options().targetFps, 80.0f);
    EXPECT_FALSE(player->setOption(L"NurbsTargetFps", L"0"));
    EXPECT_FLOAT_EQ(player->options().targetFps, 80.0f);
    player->shutdown();
}
