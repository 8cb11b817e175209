#pragma once
// Clocks and counters shaped after the Win32 timing calls, over clock_gettime.

#include <cstdint>

// High-resolution counter in nanoseconds of the monotonic clock; the frequency is 1e9.
bool QueryPerformanceCounter(int64_t* count);
bool QueryPerformanceFrequency(int64_t* frequency);

// Milliseconds since an arbitrary start (the monotonic clock), wrapping like the Win32 calls.
uint32_t GetTickCount();
uint64_t GetTickCount64();
uint32_t timeGetTime();

void Sleep(uint32_t milliseconds);

// 100-ns intervals since 1601-01-01 UTC, split in two 32-bit halves.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

void GetSystemTimeAsFileTime(FILETIME* out);
uint64_t fileTimeToUInt64(const FILETIME& time);
FILETIME fileTimeFromUInt64(uint64_t value);
FILETIME fileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
// Seconds since 1970 (may be negative for times before it).
double unixFromFileTime(const FILETIME& time);
