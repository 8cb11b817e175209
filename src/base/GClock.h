#pragma once

// The process clock: world time in seconds since 1970 as a double, from one of three timer modes.
//   1: the high-resolution counter, anchored to the system time and re-anchored when the counter's
//      frequency changes or it runs backwards;
//   2: the millisecond multimedia timer, re-anchored to the system time at least once a minute;
//   3: the millisecond multimedia timer, re-anchored only when it wraps around.
// A mode below 1 means the default mode (2 until the browser's "Performance.timerMode" setting says
// otherwise). Any other mode is ignored by initTimer and answers the system time.

#include <cstdint>
#include <mutex>

// The time sources a clock reads; the process clock uses the platform's, tests use their own.
class GClockSource {
public:
    virtual ~GClockSource() = default;
    virtual bool counter(int64_t& now) = 0;
    virtual bool counterFrequency(int64_t& frequency) = 0;
    // Milliseconds of the multimedia timer (wraps after 2^32).
    virtual uint32_t milliseconds() = 0;
    // Microseconds since 1970.
    virtual int64_t systemMicroseconds() = 0;
};

class GClock {
public:
    static constexpr int32_t kCounterMode = 1;
    static constexpr int32_t kMillisecondMode = 2;
    static constexpr int32_t kWrapOnlyMode = 3;
    // Mode 2 re-anchors once the timer is more than this many milliseconds past its anchor.
    static constexpr uint32_t kResyncMilliseconds = 59999;

    explicit GClock(GClockSource& source) : source_(source) {}

    GClock(const GClock&) = delete;
    GClock& operator=(const GClock&) = delete;

    double currentTime(int32_t mode);
    void initTimer(int32_t mode);

    // The browser's "Performance.timerMode" setting: the new default mode, taken as it comes. Mode 1's
    // preparation is dropped and the new default is prepared at once.
    void setDefaultMode(int32_t mode);
    int32_t defaultMode() const;

private:
    int32_t resolve(int32_t mode) const { return mode < 1 ? defaultMode_ : mode; }
    void initCounterLocked();
    void anchorMillisecondsLocked(uint32_t now);
    double counterTimeLocked();
    double millisecondTimeLocked(bool periodicResync);
    // The runtime's time of day: whole milliseconds, in seconds.
    double systemTimeMs();

    GClockSource& source_;
    // Every session thread reads the clock; one lock keeps the anchors consistent.
    mutable std::mutex mutex_;
    int32_t defaultMode_ = kMillisecondMode;

    bool counterInitialized_ = false;
    bool counterAvailable_ = false;
    int64_t frequency_ = 0;
    int64_t anchorCount_ = 0;
    int64_t lastCount_ = 0;
    double counterBase_ = 0;

    bool msAnchored_ = false;
    uint32_t msAnchor_ = 0;
    double msBase_ = 0;
};

// The process clock over the platform's timers.
GClock& processClock();

// Shorthands for the process clock.
double currentTime(int32_t mode = 0);
void initTimer(int32_t mode = 0);
void setDefaultTimerMode(int32_t mode);
