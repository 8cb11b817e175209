#include "core/GWorldClock.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "core/GPlayer.h"
#include "core/GPlayerView.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "traversal/GvSceneInfo.h"
#include "traversal/GvScriptControl.h"
#include "vrml/GvScene.h"
#include "vrml/GvUpdateCommand.h"

namespace {

double systemSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A re-pick follows a still pointer at most this often, so that sensors notice geometry moving under it.
constexpr double kRepickInterval = 0.1;

}  // namespace

GWorldClock::GWorldClock(GPlayer& player) : player_(player)
{
    clock_.worldStartTime = getClockTime();
    clock_.lastClockTime = clock_.worldStartTime;
    worldLoadTime_ = clock_.worldStartTime;
}

GvSceneInfo* GWorldClock::sceneInfo() const
{
    return player_.worldLoader().sceneInfo();
}

double GWorldClock::getClockTime() const
{
    if (referenceClock_ == nullptr)
        return systemSeconds();
    int64_t reading = 0;
    if (!referenceClock_->getTime(reading))
        return 0.0;
    return static_cast<double>(reading) * 1e-7;
}

void GWorldClock::advanceClock(State& clock, double dt)
{
    const double delta = clock.rate * dt;
    clock.time += delta;
    if (delta > 0.0 && clock.time > clock.loopEnd) {
        if (clock.loop) {
            clock.time = clock.loopStart;
            ++clock.loopCount;
        } else {
            clock.clockRunning = false;
        }
    }
    if (delta <= 0.0 && clock.time < clock.loopStart) {
        if (clock.loop) {
            clock.time = clock.loopEnd;
            ++clock.loopCount;
        } else {
            clock.clockRunning = false;
        }
    }
}

double GWorldClock::getWorldTime()
{
    const double now = getClockTime();
    if (clock_.clockPaused) {
        clock_.lastClockTime = now;
        return clock_.time;
    }
    if (clock_.clockRealTime) {
        clock_.time = now;
        clock_.lastClockTime = now;
        return now;
    }
    advanceClock(clock_, now - clock_.lastClockTime);
    clock_.lastClockTime = now;
    return clock_.time;
}

void GWorldClock::resetWorldClock()
{
    clock_.worldStartTime = getClockTime();
    clock_.lastClockTime = clock_.worldStartTime;
    clock_.loopCount = 0;
    clock_.time = clock_.loopStart;
    tickListStarted_ = false;
    worldLoadTime_ = clock_.clockRealTime ? clock_.worldStartTime : clock_.time;
}

void GWorldClock::startWorldClock()
{
    tickTime();
    clock_.time = 0.0;
    clock_.loopStart = 0.0;
    clock_.loopEnd = std::numeric_limits<double>::max();
    clock_.rate = 1.0;
    resetWorldClock();
}

double GWorldClock::tickTime()
{
    if (clock_.clockPaused) {
        // A time set while paused holds until the clock runs again.
        if (timeSetExplicitly_)
            return browserTime_;
        setTime(clock_.time);
    } else {
        setTime(getWorldTime());
    }
    timeSetExplicitly_ = false;
    return browserTime_;
}

double GWorldClock::setTime(double time)
{
    // The same time again (a frame's second "time_changed") keeps the step of the frame.
    if (time != browserTime_)
        lastTimeStep_ = std::max(0.0, time - browserTime_);
    browserTime_ = time;
    if (clock_.clockPaused) {
        getWorldTime();
        clock_.time = time;
    }
    player_.timeChanged.setValue(time);
    inEventCascade_ = false;
    timeSetExplicitly_ = true;
    return browserTime_;
}

bool GWorldClock::advanceFrame()
{
    bool redraw = false;
    tickTime();

    // No event dispatcher is attached yet: the re-pick's timing is kept so that one can follow it.
    const double now = systemSeconds();
    const double last = std::max(lastPointerEventMs_ * 0.001, lastRepickTime_);
    if (now > last + kRepickInterval)
        lastRepickTime_ = now;

    if (processEvents())
        redraw = true;
    player_.worldLoader().completeLoads();
    player_.worldServices().stepDefinedCursors();
    if (player_.worldServices().processPendingWorldChanges())
        redraw = true;
    // A running view transition moves the camera once a frame; a fade layer in view needs frames too, and
    // at rest (0) it needs none.
    GPlayerView& view = player_.view();
    if (view.isAnimating()) {
        view.stepViewpointAnimation();
        redraw = true;
    }
    if (view.fadeValue() > 0.0f)
        redraw = true;
    return redraw || player_.isRedrawRequested();
}

bool GWorldClock::processEvents()
{
    inEventCascade_ = true;
    if (!tickListStarted_) {
        tickListStarted_ = true;
        // The first delta after a clock reset is 0.
        tickList_.setLastTime(browserTime_);
    }
    tickList_.tick(browserTime_);
    if (sceneInfo() == nullptr || eventsSuspended_)
        return false;

    if (GvScene* world = player_.getScene(); world != nullptr && world->updates.getCount() > 0)
        runUpdates(world->updates, browserTime_);
    sceneInfo()->initializePendingScripts();

    // Time sensors change the picture only through the drawn nodes their events reach, which ask for
    // a frame themselves.
    bool changed = false;
    if (sceneInfo()->timeSensors.getCount() > 0)
        sceneInfo()->tickTimeSensors(browserTime_);
    if (sceneInfo()->movieTextures.getCount() > 0 && sceneInfo()->tickMovies(browserTime_)) {
        player_.setRedraw();
        changed = true;
    }
    if (sceneInfo()->hasTimeDependentNodes())
        sceneInfo()->tickSounds(browserTime_);
    if (sceneInfo()->netConnections.getCount() > 0)
        sceneInfo()->updateNetConnections();
    deliverScriptEvents();
    // A script may have replaced the world and its scene information.
    if (sceneInfo() == nullptr)
        return changed;
    sceneInfo()->unloadPendingScripts();
    sceneInfo()->collectUnusedScripts();
    return changed;
}

bool GWorldClock::deliverScriptEvents()
{
    if (eventsSuspended_) {
        dropPendingScripts();
        return false;
    }
    if (sceneInfo() != nullptr)
        sceneInfo()->tickNodes(browserTime_);
    // An eventsProcessed call may send events that queue Scripts again: those are served in the next
    // pass, a bounded number of passes per cascade.
    constexpr int32_t kMaxPasses = 8;
    bool called = false;
    std::vector<GvNodeHandle> holds;
    for (int32_t pass = 0; pass < kMaxPasses && pendingScripts_.getCount() > 0; ++pass) {
        holds.clear();
        for (int32_t i = 0; i < pendingScripts_.getCount(); ++i)
            holds.emplace_back(pendingScripts_.get1Value(i));
        pendingScripts_.removeAll();
        for (const GvNodeHandle& hold : holds)
            if (auto* script = dynamic_cast<GvScriptControl*>(hold.get())) {
                script->scriptEventsProcessed();
                called = true;
            }
    }
    // Scripts queued by the last pass wait beyond the limit: they are let go, free to queue again.
    dropPendingScripts();
    if (sceneInfo() != nullptr)
        sceneInfo()->tickNodes(browserTime_);
    return called;
}

void GWorldClock::dropPendingScripts()
{
    std::vector<GvNodeHandle> dropped;
    for (int32_t i = 0; i < pendingScripts_.getCount(); ++i)
        dropped.emplace_back(pendingScripts_.get1Value(i));
    pendingScripts_.removeAll();
    for (const GvNodeHandle& hold : dropped)
        if (auto* script = dynamic_cast<GvScriptControl*>(hold.get()))
            script->scriptDequeued();
}

void GWorldClock::queueScriptEvents(GvNode* node)
{
    // The Script keeps a flag while it is queued and asks only once.
    if (node != nullptr)
        pendingScripts_.append(node);
}

void GWorldClock::pauseClock()
{
    clock_.clockPaused = true;
    clock_.lastClockTime = getClockTime();
}

void GWorldClock::runClock()
{
    clock_.clockRunning = true;
    clock_.clockPaused = false;
}

void GWorldClock::finishFrameStep()
{
    // The cascade already ran when a frame step came first.
    if (inEventCascade_) {
        deliverScriptEvents();
    } else {
        tickTime();
        processEvents();
    }
    inEventCascade_ = false;
}

int32_t GWorldClock::getClockState() const
{
    if (!clock_.clockRunning)
        return kClockStopped;
    return clock_.clockPaused ? kClockPaused : kClockRunning;
}
