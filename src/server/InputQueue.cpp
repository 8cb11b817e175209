#include "server/InputQueue.h"

#include <algorithm>
#include <limits>

uint32_t InputQueue::buttonBit(int32_t button)
{
    switch (button) {
    case 0:
        return 0x1;
    case 2:
        return 0x2;
    case 1:
        return 0x10;
    default:
        return 0;
    }
}

void InputQueue::add(const Event& event)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (!events_.empty() && events_.back().kind == event.kind) {
        Event& last = events_.back();
        if (event.kind == Kind::Move) {
            last = event;
            return;
        }
        if (event.kind == Kind::Wheel) {
            // The sum stays a 16-bit delta.
            const int64_t sum = static_cast<int64_t>(last.value) + event.value;
            last.value = static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int16_t>::min(),
                                                                  std::numeric_limits<int16_t>::max()));
            return;
        }
    }
    if (events_.size() < kCapacity)
        events_.push_back(event);
}

std::vector<InputQueue::Event> InputQueue::take()
{
    std::vector<Event> events;
    const std::lock_guard<std::mutex> hold(lock_);
    events.swap(events_);
    return events;
}
