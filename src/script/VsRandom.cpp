/*
 * Produces a repeatable sequence of 15-bit numbers from a 32-bit state, and normal deviates made
 * in pairs from those numbers.
 */
#include "script/VsRandom.h"

#include <cmath>

void VsRandom::seed(uint32_t seed) {
    next_ = seed;
    // A deviate left over from the old sequence would otherwise be the first one after reseeding.
    hasCached_ = false;
}

int32_t VsRandom::next() {
    // The classic linear congruential step with its high bits taken: 15 bits per draw.
    next_ = next_ * 1103515245u + 12345u;
    // From state 1 the step gives 1103527590, whose upper half is 16838.
    return static_cast<int32_t>((next_ >> 16) & 0x7FFFu);
}

double VsRandom::gaussian() {
    if (hasCached_) {
        hasCached_ = false;
        return cached_;
    }
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    do {
        u = 2.0 * next() / kVsRandomMax - 1.0;
        v = 2.0 * next() / kVsRandomMax - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    cached_ = v * m;
    hasCached_ = true;
    return u * m;
}
