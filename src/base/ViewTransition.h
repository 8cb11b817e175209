#pragma once

// The browser's viewpoint-transition record: the camera frames its viewpoint animation moves between.
// The browser's camera code fills the frames; this record only knows their flag words.

#include <cstdint>

class GPlayer;

struct ViewTransitionFrame {
    uint16_t flags[2] = {0, 0};
};

struct ViewTransition {
    static constexpr int kFrameCount = 3;

    ViewTransitionFrame frames[kFrameCount];
    GPlayer* owner = nullptr;

    // Clears the flag words of every frame and stores the owner.
    void init(GPlayer* newOwner)
    {
        for (ViewTransitionFrame& frame : frames)
            frame.flags[0] = frame.flags[1] = 0;
        owner = newOwner;
    }
};
