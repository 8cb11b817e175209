#pragma once

// The pseudo-random generator of Math.random and Math.randomGaussian: one per thread, so that sessions
// running scripts at once neither share nor disturb each other's sequence. It yields 0 .. 32767, the range
// the script functions divide by.

#include <cstdint>

constexpr int32_t kVsRandomMax = 32767;

// Seeds the calling thread's generator; a session thread seeds it with the time when it starts.
void vsSeedRandom(uint32_t seed);
// The next number of the calling thread's generator, 0 .. kVsRandomMax.
int32_t vsRandom();
// A normally distributed number (mean 0, deviation 1) by the polar method; every second call answers the
// value the previous one cached for the calling thread.
double vsRandomGaussian();
