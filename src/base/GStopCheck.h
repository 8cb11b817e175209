#pragma once

// The browser's stop request as a long loop sees it. The owner of a session sets the flag when the session
// ends; builds, tessellation, collision and picking look at it every few thousand steps, so that a large
// or hostile world never keeps a closing session waiting.

#include <atomic>
#include <cstdint>

// True when there is a flag and it is set.
inline bool stopRequested(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Counts the steps of one loop and looks at the flag each time kInterval more have passed.
class GStopCheck {
public:
    static constexpr uint32_t kInterval = 4096;

    explicit GStopCheck(const std::atomic<bool>* stop) : stop_(stop) {}

    // True once the request is seen; it stays seen.
    bool step(uint32_t steps = 1)
    {
        if (stopped_)
            return true;
        counted_ += steps;
        if (counted_ < kInterval)
            return false;
        counted_ = 0;
        stopped_ = stopRequested(stop_);
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    const std::atomic<bool>* stop_;
    uint32_t counted_ = 0;
    bool stopped_ = false;
};
