#pragma once

// The page's pointer input between two passes, in arrival order. Presses, releases and wheel steps keep
// their order; a move right after a move replaces it, and a wheel step right after a wheel step adds to
// it. The connection's thread adds; the session thread delivers once per pass, keeping the held buttons
// and the last delivered position.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/GPoint.h"

class InputQueue {
public:
    // Events one pass keeps; a page that clicks faster loses the newest presses, releases and steps.
    static constexpr size_t kCapacity = 64;

    void move(float x, float y) { add({Kind::Move, x, y, 0}); }
    void press(int32_t button) { add({Kind::Press, 0.0f, 0.0f, button}); }
    void release(int32_t button) { add({Kind::Release, 0.0f, 0.0f, button}); }
    void wheel(int32_t delta) { add({Kind::Wheel, 0.0f, 0.0f, delta}); }

    // Hands the queued events to target (onMouseMove, onButtonDown, onButtonUp, onMouseWheel as the input
    // dispatcher has them), outside the queue's lock. A press sets its button's bit before its button-down;
    // a release clears it after its button-up. A wheel delta goes as its low 16 bits.
    template <class Target>
    void deliver(Target& target)
    {
        for (const Event& event : take()) {
            switch (event.kind) {
            case Kind::Move: {
                const Point3<float> pointer{event.x, event.y, 0.0f};
                // A coordinate that is not a number always counts as moved.
                if (!(pointer.x == last_.x && pointer.y == last_.y)) {
                    target.onMouseMove(buttons_, pointer);
                    last_ = pointer;
                }
                break;
            }
            case Kind::Press:
                buttons_ |= buttonBit(event.value);
                target.onButtonDown(buttons_, last_);
                break;
            case Kind::Release:
                target.onButtonUp(buttons_, last_);
                buttons_ &= ~buttonBit(event.value);
                break;
            case Kind::Wheel:
                target.onMouseWheel(buttons_, static_cast<uint32_t>(event.value) & 0xFFFFu, last_);
                break;
            }
        }
    }

    uint32_t buttons() const { return buttons_; }

private:
    enum class Kind { Move, Press, Release, Wheel };
    struct Event {
        Kind kind;
        float x;
        float y;
        int32_t value;
    };

    // Page button 0 left, 1 middle, 2 right; another sets no bit.
    static uint32_t buttonBit(int32_t button);
    void add(const Event& event);
    std::vector<Event> take();

    std::mutex lock_;
    std::vector<Event> events_;
    // The session thread's own.
    uint32_t buttons_ = 0;
    Point3<float> last_{};
};
