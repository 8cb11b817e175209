#include "script/VsRandom.h"

#include <cmath>

namespace {

struct RandomState {
    uint32_t next = 1;
    bool hasCached = false;
    double cached = 0.0;
};

thread_local RandomState state;

}  // namespace

void vsSeedRandom(uint32_t seed) {
    state.next = seed;
    state.hasCached = false;
}

int32_t vsRandom() {
    // The classic linear congruential step with its high bits taken: 15 bits per draw.
    state.next = state.next * 1103515245u + 12345u;
    return static_cast<int32_t>((state.next >> 16) & 0x7FFFu);
}

double vsRandomGaussian() {
    if (state.hasCached) {
        state.hasCached = false;
        return state.cached;
    }
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    do {
        u = 2.0 * vsRandom() / kVsRandomMax - 1.0;
        v = 2.0 * vsRandom() / kVsRandomMax - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    state.cached = v * m;
    state.hasCached = true;
    return u * m;
}
