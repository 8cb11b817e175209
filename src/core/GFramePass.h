#pragma once

// One frame pass as the session loop and the render tool run it: under the browser lock, a pending size,
// the simulation step and, when that asks for a frame and a world is loaded, the frame time once more and
// the render step. A successful render ends the freshly-loaded mark of the world.

#include <cstdint>
#include <functional>

class GPlayer;

// The frame sides a page or a command line may ask for: 1 to the largest, a setting of the host.
struct GFrameSizeLimit {
    static constexpr int32_t kDefaultSide = 4096;
    // The largest a setting may raise a side to: its even rounding and a frame's pixels stay in range.
    static constexpr int32_t kLargestSide = 16384;

    int32_t width = kDefaultSide;
    int32_t height = kDefaultSide;

    bool allows(int64_t frameWidth, int64_t frameHeight) const
    {
        return frameWidth >= 1 && frameHeight >= 1 && frameWidth <= width && frameHeight <= height;
    }
};

// A side rounded up to an even number of pixels, computed in 64 bits.
int32_t evenFrameSide(int64_t side);

// What the pass applies before the step.
struct GFramePassInput {
    bool resize = false;
    int32_t width = 0;
    int32_t height = 0;
};

// The render step: renders the frame to a bitmap and sets newFrame when a new frame was encoded. False only
// on a real failure; a frame the device refused answers true without a new frame.
using GFrameRenderStep = std::function<bool(GPlayer& player, bool& newFrame)>;

struct GFramePassResult {
    // advanceFrame asked for a frame.
    bool stepped = false;
    // The render step ran.
    bool rendered = false;
    bool newFrame = false;
    bool failed = false;
};

GFramePassResult runFramePass(GPlayer& player, const GFramePassInput& input, const GFrameRenderStep& render);
