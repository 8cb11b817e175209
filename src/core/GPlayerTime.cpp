// World time and the per-frame step of the browser.

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "core/GPlayer.h"
#include "io/GReporter.h"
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

double GPlayer::getClockTime() const
{
    if (referenceClock == nullptr)
        return systemSeconds();
    int64_t reading = 0;
    if (!referenceClock->getTime(reading))
        return 0.0;
    return static_cast<double>(reading) * 1e-7;
}

void GPlayer::advanceClock(WorldClock& clock, double dt)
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

double GPlayer::getWorldTime()
{
    const double now = getClockTime();
    if (worldClock.clockPaused) {
        worldClock.lastClockTime = now;
        return worldClock.time;
    }
    if (worldClock.clockRealTime) {
        worldClock.time = now;
        worldClock.lastClockTime = now;
        return now;
    }
    advanceClock(worldClock, now - worldClock.lastClockTime);
    worldClock.lastClockTime = now;
    return worldClock.time;
}

void GPlayer::resetWorldClock()
{
    worldClock.worldStartTime = getClockTime();
    worldClock.lastClockTime = worldClock.worldStartTime;
    worldClock.loopCount = 0;
    worldClock.time = worldClock.loopStart;
    tickListStarted = false;
}

void GPlayer::startWorldClock()
{
    tickTime();
    worldClock.time = 0.0;
    worldClock.loopStart = 0.0;
    worldClock.loopEnd = std::numeric_limits<double>::max();
    worldClock.rate = 1.0;
    resetWorldClock();
}

double GPlayer::tickTime()
{
    if (worldClock.clockPaused) {
        // A time set while paused holds until the clock runs again.
        if (timeSetExplicitly)
            return browserTime;
        setTime(worldClock.time);
    } else {
        setTime(getWorldTime());
    }
    timeSetExplicitly = false;
    return browserTime;
}

double GPlayer::setTime(double time)
{
    browserTime = time;
    if (worldClock.clockPaused) {
        getWorldTime();
        worldClock.time = time;
    }
    timeChanged.setValue(time);
    inEventCascade = false;
    timeSetExplicitly = true;
    return browserTime;
}

bool GPlayer::advanceFrame()
{
    bool redraw = false;
    tickTime();

    // No event dispatcher is attached yet: the re-pick's timing is kept so that one can follow it.
    const double now = systemSeconds();
    const double last = std::max(lastPointerEventMs * 0.001, lastRepickTime);
    if (now > last + kRepickInterval)
        lastRepickTime = now;

    if (processEvents())
        redraw = true;
    completeLoads();
    if (processPendingWorldChanges())
        redraw = true;
    return redraw || redrawRequested != 0;
}

bool GPlayer::processEvents()
{
    inEventCascade = true;
    if (!tickListStarted) {
        tickListStarted = true;
        // The first delta after a clock reset is 0.
        tickList.setLastTime(browserTime);
    }
    tickList.tick(browserTime);
    if (!sceneInfo || eventsSuspended)
        return false;

    if (GvScene* world = getScene(); world != nullptr && world->updates.getCount() > 0)
        runUpdates(world->updates, browserTime);
    sceneInfo->initializePendingScripts();

    bool changed = false;
    if (sceneInfo->timeSensors.getCount() > 0) {
        sceneInfo->tickTimeSensors(browserTime);
        changed = true;
    }
    if (sceneInfo->movieTextures.getCount() > 0 && sceneInfo->tickMovies(browserTime)) {
        redrawRequested = 1;
        changed = true;
    }
    if (sceneInfo->hasTimeDependentNodes())
        sceneInfo->tickSounds(browserTime);
    if (sceneInfo->netConnections.getCount() > 0)
        sceneInfo->updateNetConnections();
    deliverScriptEvents();
    // A script may have replaced the world and its scene information.
    if (!sceneInfo)
        return changed;
    sceneInfo->unloadPendingScripts();
    sceneInfo->collectUnusedScripts();
    return changed;
}

bool GPlayer::deliverScriptEvents()
{
    if (eventsSuspended) {
        dropPendingScripts();
        return false;
    }
    if (sceneInfo)
        sceneInfo->tickNodes(browserTime);
    // An eventsProcessed call may send events that queue Scripts again: those are served in the next
    // pass, a bounded number of passes per cascade.
    constexpr int32_t kMaxPasses = 8;
    bool called = false;
    std::vector<GvNodeHandle> holds;
    for (int32_t pass = 0; pass < kMaxPasses && pendingScripts.getCount() > 0; ++pass) {
        holds.clear();
        for (int32_t i = 0; i < pendingScripts.getCount(); ++i)
            holds.emplace_back(pendingScripts.get1Value(i));
        pendingScripts.removeAll();
        for (const GvNodeHandle& hold : holds)
            if (auto* script = dynamic_cast<GvScriptControl*>(hold.get())) {
                script->scriptEventsProcessed();
                called = true;
            }
    }
    // Scripts queued by the last pass wait beyond the limit: they are let go, free to queue again.
    dropPendingScripts();
    if (sceneInfo)
        sceneInfo->tickNodes(browserTime);
    return called;
}

void GPlayer::dropPendingScripts()
{
    std::vector<GvNodeHandle> dropped;
    for (int32_t i = 0; i < pendingScripts.getCount(); ++i)
        dropped.emplace_back(pendingScripts.get1Value(i));
    pendingScripts.removeAll();
    for (const GvNodeHandle& hold : dropped)
        if (auto* script = dynamic_cast<GvScriptControl*>(hold.get()))
            script->scriptDequeued();
}

void GPlayer::queueScriptEvents(GvNode* node)
{
    // The Script keeps a flag while it is queued and asks only once.
    if (node != nullptr)
        pendingScripts.append(node);
}

void GPlayer::pauseClock()
{
    worldClock.clockPaused = true;
    worldClock.lastClockTime = getClockTime();
}

void GPlayer::runClock()
{
    worldClock.clockRunning = true;
    worldClock.clockPaused = false;
}

int32_t GPlayer::getClockState() const
{
    if (!worldClock.clockRunning)
        return kClockStopped;
    return worldClock.clockPaused ? kClockPaused : kClockRunning;
}

float GPlayer::setTargetFps(float fps)
{
    targetFps = GFuzzyController::build(nurbsController, fps);
    return targetFps;
}

float GPlayer::adaptTessellation(float frameSeconds)
{
    tessellationScale = nurbsController->adaptScale(tessellationScale, frameSeconds);
    return tessellationScale;
}
