#pragma once

// What a pass over a back end's texture list adds up: every texture with a device resource is counted,
// its bytes go to the total and to the counter of its memory pool, and its frame stamp (when set) widens
// the oldest-to-newest span. Sums stop at the largest value instead of wrapping.

#include <cstdint>

struct GTextureMemoryStatistics {
    static constexpr int32_t kPools = 4;  // default, managed, system memory, scratch

    uint32_t textureCount = 0;
    uint32_t totalBytes = 0;
    uint32_t poolBytes[kPools] = {};
    uint32_t oldestFrame = UINT32_MAX;
    uint32_t newestFrame = 0;

    void addBytes(uint64_t bytes, uint32_t pool);
    void noteFrame(uint32_t frame);
};
