#pragma once

// An input event handler of the dispatcher's chain. The dispatcher does not own its handlers.

#include <cstdint>

#include "base/GPoint.h"

class IEventHandler {
public:
    // Called once per frame for every handler of the chain, before navigation runs.
    virtual void onIdle() = 0;

    // Pointer events with the button bits held (0x1 left, 0x2 right, 0x10 middle) and the window point.
    // A result above 0 consumes the event; the default consumes nothing.
    virtual int32_t onMouseMove(uint32_t /*buttons*/, const Point3<float>& /*point*/) { return 0; }
    virtual int32_t onButtonDown(uint32_t /*buttons*/, const Point3<float>& /*point*/) { return 0; }
    virtual int32_t onButtonUp(uint32_t /*buttons*/, const Point3<float>& /*point*/) { return 0; }
    virtual int32_t onMouseWheel(uint32_t /*buttons*/, uint32_t /*delta*/, const Point3<float>& /*point*/)
    {
        return 0;
    }

protected:
    ~IEventHandler() = default;
};
