/*
 * Counters and ticks come from the monotonic clock, so setting the wall clock does not disturb
 * measured intervals; file times come from the realtime clock. Both tick widths derive from one
 * nanosecond reading, and file times are converted as a single 64-bit count before being split.
 */
#include "platform/win32/Clock.h"

#include <ctime>
#include <cerrno>

namespace {

int64_t monotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}

bool QueryPerformanceCounter(int64_t* count)
{
    if (!count)
        return false;
    *count = monotonicNanoseconds();
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency)
{
    if (!frequency)
        return false;
    *frequency = 1000000000LL;
    return true;
}

uint64_t GetTickCount64()
{
    return uint64_t(monotonicNanoseconds() / 1000000LL);
}

// Keeps the low 32 bits, so it wraps to 0 after 2^32 ms, about 49.7 days.
uint32_t GetTickCount()
{
    return uint32_t(GetTickCount64());
}

uint32_t timeGetTime()
{
    return uint32_t(GetTickCount64());
}

void Sleep(uint32_t milliseconds)
{
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // nanosleep writes the unslept time back into ts, so a signal resumes the remainder instead of
    // restarting the wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

uint64_t fileTimeToUInt64(const FILETIME& time)
{
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME fileTimeFromUInt64(uint64_t value)
{
    return FILETIME{uint32_t(value & 0xFFFFFFFFu), uint32_t(value >> 32)};
}

FILETIME fileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    const int64_t ticks = seconds * 10000000LL + nanoseconds / 100 + kFileTimeUnixEpoch;
    // Times before 1601 clamp to zero.
    return fileTimeFromUInt64(ticks < 0 ? 0 : uint64_t(ticks));
}

double unixFromFileTime(const FILETIME& time)
{
    return double(int64_t(fileTimeToUInt64(time)) - kFileTimeUnixEpoch) / 1e7;
}

void GetSystemTimeAsFileTime(FILETIME* out)
{
    if (!out)
        return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *out = fileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}
