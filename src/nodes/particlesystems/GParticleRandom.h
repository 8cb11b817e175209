#pragma once

// The particle generators: a 32-bit linear congruential generator whose 15-bit outputs run from 0 to 32767,
// one per use, so that no session shares random state with another.

#include <cstdint>

class GParticleRandom {
public:
    static constexpr int32_t kMax = 32767;

    explicit GParticleRandom(uint32_t seed = 1) : state_(seed) {}

    void seed(uint32_t state) { state_ = state; }
    uint32_t state() const { return state_; }

    // The next output, 0 to kMax.
    int32_t next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }
    // next() x the single-precision value nearest 1/32766, so the largest output slightly exceeds 1.
    float unit() { return static_cast<float>(next()) * 3.051944e-5f; }
    // next() / 32767: 0 to 1.
    float closedUnit() { return static_cast<float>(next()) * 3.0518509e-5f; }

private:
    uint32_t state_;
};
