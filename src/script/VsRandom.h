#pragma once

// The pseudo-random generator of Math.random and Math.randomGaussian. Each browser's script runtime owns
// one, so that sessions running scripts at once neither share nor disturb each other's sequence. It yields
// 0 .. 32767, the range the script functions divide by.

#include <cstdint>

constexpr int32_t kVsRandomMax = 32767;

class VsRandom {
public:
    // Starts the sequence again from seed; a session seeds its browser's generator with the time.
    void seed(uint32_t seed);
    // The next number, 0 .. kVsRandomMax.
    int32_t next();
    // A normally distributed number (mean 0, deviation 1) by the polar method; every second call answers
    // the value the previous one cached.
    double gaussian();

private:
    uint32_t next_ = 1;
    bool hasCached_ = false;
    double cached_ = 0.0;
};
