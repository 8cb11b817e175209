#pragma once

// The time-driven part of followers and dampers: the browser's tick list calls it once per frame with the
// time passed since the previous frame. Scene-graph code registers it through the entry point the browser
// hands out (GTickList::setRegistered) and must unregister it before it is destroyed.

class CTimeDependent {
public:
    // delta and time in seconds; delta is never negative.
    virtual void tick(double delta, double time) = 0;

protected:
    ~CTimeDependent() = default;
};
