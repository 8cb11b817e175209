#pragma once
// A synthetic camera the layer offers in place of real ones: eight colour bars, one of which a grey band covers,
// moving on by one bar each frame, pushed in RGB32 at the frame rate set on it while its graph runs
// (the renderers pace it by the graph clock). It is the only capture device a world can name unless a host
// registers others; nothing here opens a device of the machine. Sizes and frame rates never pass the
// limits it was offered with, and it holds one frame at a time.

#include <cstdint>
#include <memory>

struct PatternCaptureLimits {
    int32_t maxWidth = 640;
    int32_t maxHeight = 480;
    int32_t maxFramesPerSecond = 30;
};

// Its friendly name and moniker display name in the video capture category.
inline constexpr wchar_t kPatternCaptureName[] = L"Test Pattern";
inline constexpr wchar_t kPatternCaptureDisplayName[] = L"@device:sw:test-pattern";

// The smallest side it makes, and the step between sizes.
inline constexpr int32_t kPatternCaptureMinSide = 16;
inline constexpr int32_t kPatternCaptureStep = 8;

// Offers the device while the answer is held. However many hold it, it is listed once, with the limits of
// the offer that listed it; the last holder's release takes it out.
std::shared_ptr<void> offerPatternCapture(const PatternCaptureLimits& limits);

// The colour (0xRRGGBB) the pattern has at column x of a frame width wide, in frame number frame.
uint32_t patternCaptureColour(int32_t x, int32_t width, int64_t frame);
