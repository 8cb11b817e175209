#include "base/GClock.h"

#include "base/GFileTime.h"
#include "platform/win32/Clock.h"

namespace {

class PlatformClockSource : public GClockSource {
public:
    bool counter(int64_t& now) override { return QueryPerformanceCounter(&now); }
    bool counterFrequency(int64_t& frequency) override { return QueryPerformanceFrequency(&frequency); }
    uint32_t milliseconds() override { return timeGetTime(); }
    int64_t systemMicroseconds() override
    {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        return timestampFromFileTime(now);
    }
};

}

double GClock::systemTimeMs()
{
    const int64_t us = source_.systemMicroseconds();
    // Floor to whole milliseconds, also for times before 1970.
    const int64_t ms = us >= 0 ? us / 1000 : -((-us + 999) / 1000);
    return double(ms / 1000) + double(ms % 1000) / 1000.0;
}

void GClock::initCounterLocked()
{
    if (counterInitialized_)
        return;
    // The counter here is the monotonic clock, the same on every processor, so the calling thread is not
    // pinned to the process's processors first.
    int64_t frequency = 0;
    if (source_.counterFrequency(frequency) && frequency > 0) {
        frequency_ = frequency;
        counterBase_ = systemTimeMs();
        int64_t now = 0;
        counterAvailable_ = source_.counter(now);
        anchorCount_ = lastCount_ = now;
    } else {
        // Without a frequency the counter cannot be converted; a stale one from an earlier preparation
        // must not be used either.
        counterAvailable_ = false;
    }
    counterInitialized_ = true;
}

double GClock::counterTimeLocked()
{
    initCounterLocked();
    int64_t now = 0;
    if (!counterAvailable_ || !source_.counter(now))
        return systemTimeMs();

    double t = double(now - anchorCount_) / double(frequency_) + counterBase_;
    int64_t frequency = 0;
    if (source_.counterFrequency(frequency) && frequency > 0) {
        if (frequency != frequency_ || now < lastCount_) {
            frequency_ = frequency;
            anchorCount_ = now;
            counterBase_ = systemTimeMs();
            t = counterBase_;
        }
    }
    lastCount_ = now;
    return t;
}

void GClock::anchorMillisecondsLocked(uint32_t now)
{
    msBase_ = double(source_.systemMicroseconds()) / 1000000.0;
    msAnchor_ = now;
    msAnchored_ = true;
}

double GClock::millisecondTimeLocked(bool periodicResync)
{
    const uint32_t now = source_.milliseconds();
    if (!msAnchored_ || now < msAnchor_ || (periodicResync && now - msAnchor_ > kResyncMilliseconds)) {
        anchorMillisecondsLocked(now);
        return msBase_;
    }
    return msBase_ + double(now - msAnchor_) * 0.001;
}

double GClock::currentTime(int32_t mode)
{
    std::lock_guard lock(mutex_);
    switch (resolve(mode)) {
    case kCounterMode:
        return counterTimeLocked();
    case kMillisecondMode:
        return millisecondTimeLocked(true);
    case kWrapOnlyMode:
        return millisecondTimeLocked(false);
    default:
        return systemTimeMs();
    }
}

void GClock::initTimer(int32_t mode)
{
    std::lock_guard lock(mutex_);
    switch (resolve(mode)) {
    case kCounterMode:
        initCounterLocked();
        break;
    case kMillisecondMode:
    case kWrapOnlyMode:
        anchorMillisecondsLocked(source_.milliseconds());
        break;
    default:
        break;
    }
}

void GClock::setDefaultMode(int32_t mode)
{
    {
        std::lock_guard lock(mutex_);
        defaultMode_ = mode;
        counterInitialized_ = false;
    }
    initTimer(-1);
}

int32_t GClock::defaultMode() const
{
    std::lock_guard lock(mutex_);
    return defaultMode_;
}

GClock& processClock()
{
    static PlatformClockSource source;
    static GClock clock(source);
    return clock;
}

double currentTime(int32_t mode)
{
    return processClock().currentTime(mode);
}

void initTimer(int32_t mode)
{
    processClock().initTimer(mode);
}

void setDefaultTimerMode(int32_t mode)
{
    processClock().setDefaultMode(mode);
}
