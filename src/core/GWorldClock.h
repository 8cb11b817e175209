#pragma once

// The browser's world time and its per-frame step: the clock (real time, or a scaled and looping relative
// time, or a reference clock), the browser time of each frame, the time-driven object list, the event
// cascade and the Scripts that wait for their eventsProcessed call.

#include <cstdint>
#include <limits>

#include "core/GTickList.h"
#include "vrml/GvNodeFields.h"

class GPlayer;
class GvNode;
class GvSceneInfo;

class GWorldClock {
public:
    // The clock record.
    struct State {
        double time = 0.0;
        // World seconds per clock second; relative time only.
        double rate = 1.0;
        double loopStart = 0.0;
        double loopEnd = std::numeric_limits<double>::max();
        // A state only: the clock advances while it is off too.
        bool clockRunning = false;
        bool clockPaused = false;
        // Wrap at the ends of the range; without it the clock stops running there.
        bool loop = true;
        int64_t loopCount = 0;
        // World time is the clock reading (seconds since 1970).
        bool clockRealTime = true;
        double worldStartTime = 0.0;
        double lastClockTime = 0.0;
        // Registering a time-driven node starts the clock.
        bool autoStart = true;
    };
    // The run states getClockState answers.
    static constexpr int32_t kClockStopped = 0;
    static constexpr int32_t kClockPaused = 1;
    static constexpr int32_t kClockRunning = 2;

    // A clock that can drive world time in place of the system clock.
    class ReferenceClock {
    public:
        virtual ~ReferenceClock() = default;
        // The reading in 100-nanosecond units; false when the clock cannot answer.
        virtual bool getTime(int64_t& time) = 0;
    };

    // Starts from the first clock reading.
    explicit GWorldClock(GPlayer& player);
    GWorldClock(const GWorldClock&) = delete;
    GWorldClock& operator=(const GWorldClock&) = delete;

    State& state() { return clock_; }
    const State& state() const { return clock_; }
    // Advances clock by the clock interval dt at its rate, wrapping or stopping at the ends of its range.
    static void advanceClock(State& clock, double dt);
    // The reference clock's reading in seconds (0 when it fails to answer), else the system clock's seconds
    // since 1970.
    double getClockTime() const;
    // Not owned: the holder keeps the clock alive while it is set.
    void setSyncSource(ReferenceClock* clock) { referenceClock_ = clock; }
    // Advances the clock to the present and answers its time.
    double getWorldTime();
    void resetWorldClock();
    // World start: the range and rate back to their defaults and the clock reset.
    void startWorldClock();
    // The clock run state, as the media-filter operations drive it.
    void stopClock() { clock_.clockRunning = false; }
    void pauseClock();
    void runClock();
    int32_t getClockState() const;

    // The browser time of the current frame; observer connections keep its address.
    double browserTime() const { return browserTime_; }
    // The world time by which the browser time last moved forward (0 when it went back).
    double lastTimeStep() const { return lastTimeStep_; }
    // The world time at the last clock reset, which a world's load makes.
    double worldLoadTime() const { return worldLoadTime_; }
    const double* timeAddress() const { return &browserTime_; }
    // Makes time the browser time and fires "time_changed"; while paused it also moves the frozen world time.
    double setTime(double time);
    // The browser time of a new frame.
    double tickTime();
    // One simulation step; true when a new frame must be rendered.
    bool advanceFrame();
    // The event cascade of one step; true when time-driven nodes changed something.
    bool processEvents();
    // The frame's own simulation step: only the Scripts' eventsProcessed when a frame step ran the cascade
    // already, else a whole step.
    void finishFrameStep();
    bool inEventCascade() const { return inEventCascade_; }
    // While suspended the event cascade does nothing.
    void suspendEvents(bool on) { eventsSuspended_ = on; }
    bool eventsSuspended() const { return eventsSuspended_; }

    // Calls eventsProcessed of every queued Script; true when one was called.
    bool deliverScriptEvents();
    // Queues a Script for its eventsProcessed call after the current cascade.
    void queueScriptEvents(GvNode* node);
    // Empties the queue without calling eventsProcessed, telling each Script.
    void dropPendingScripts();

    GTickList& tickList() { return tickList_; }

private:
    // The world's scene information as it stands; null without one.
    GvSceneInfo* sceneInfo() const;

    GPlayer& player_;
    State clock_;
    ReferenceClock* referenceClock_ = nullptr;
    GTickList tickList_;
    double browserTime_ = 0.0;
    double lastTimeStep_ = 0.0;
    double worldLoadTime_ = 0.0;
    bool timeSetExplicitly_ = false;
    bool inEventCascade_ = false;
    bool tickListStarted_ = false;
    bool eventsSuspended_ = false;
    // Scripts that received events in this step.
    GvMFNode pendingScripts_;
    double lastPointerEventMs_ = 0.0;
    double lastRepickTime_ = 0.0;
};
