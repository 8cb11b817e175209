#pragma once

// Every frame of an animated GIF composited onto the logical screen, for a movie texture to play.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/image/GImageBuffer.h"

class GGifAnimation {
public:
    // 2 when frames were decoded and the file ended, 3 when cancelled, 4 when chargeFrame refused a frame,
    // -6 unopenable, -5 bad signature or an empty logical screen, -8 a logical screen past maxScreenSide,
    // -7 nothing decodable, -1 a frame's data ended early, -2 or an allocation code. Frames decoded before a
    // failure or a refused charge stay.
    int32_t load(const wchar_t* path);
    // Index of the frame to show at a time in seconds; 0 without frames or for a time that is not finite.
    int32_t frameAt(float seconds) const;
    void clear();

    // Full logical-screen frames in the 8-bit palette format, rows bottom-up.
    std::vector<std::unique_ptr<GImageBuffer>> frames;
    // Start of each frame in milliseconds.
    std::vector<int32_t> startTimes;
    // Length of one loop in seconds.
    float duration = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    // Set by the owner (any thread) to stop the load at the next block.
    std::atomic<uint8_t> cancelLoad{0};
    // Set by the owner: asked with each composite frame's bytes before it is kept; false stops the load
    // there (the owner's memory budget). Empty charges nothing.
    std::function<bool(uint64_t bytes)> chargeFrame;
    // Set by the owner: the largest side of a logical screen it can show; 0 for no bound.
    int32_t maxScreenSide = 0;

    // Fitting of the first frame; later frames take its size.
    uint8_t powerOfTwo = 0;
    uint8_t square = 0;
    int32_t minWidth = 1;
    int32_t minHeight = 1;
    int32_t maxWidth = 1024;
    int32_t maxHeight = 1024;
};
