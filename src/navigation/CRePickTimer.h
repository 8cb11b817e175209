#pragma once

// When the frame loop re-picks the resting pointer: more than 0.1 s after both the last rendered frame and
// the last re-pick, so that a pointer at rest still sees the world change under it without a pick per frame.

#include <algorithm>

class CRePickTimer {
public:
    static constexpr double kInterval = 0.1;

    // A frame was rendered at now (seconds).
    void frameRendered(double now) { lastFrame_ = now; }
    // Whether the re-pick is due at now; a due re-pick counts as done.
    bool due(double now)
    {
        if (!(now - std::max(lastFrame_, lastRePick_) > kInterval))
            return false;
        lastRePick_ = now;
        return true;
    }

private:
    double lastFrame_ = 0.0;
    double lastRePick_ = 0.0;
};
