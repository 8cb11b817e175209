#pragma once

// What the input dispatcher and its handlers ask of the browser they work for. The browser's holder
// implements it; the navigation layer never includes the browser itself.

#include <cstdint>

#include "base/GPoint.h"

class GCamera;

class IInputHost {
public:
    // x and y in -1..1 across the view, y growing upwards; z copied.
    virtual Point3<float> windowToNormalized(const Point3<float>& window) = 0;
    // The browser's hit status word: 0 when its last pick hit nothing.
    virtual uint32_t hitStatus() = 0;
    // The browser's pick at a normalised point for a purpose (1 hover, 5 choose what to follow).
    virtual void pickAt(const Point3<float>& normalized, int32_t purpose) = 0;
    // The first-click flag: cleared on its first read, answering whether it was set.
    virtual bool takeFirstClick() { return false; }
    virtual void setRedraw() {}

protected:
    ~IInputHost() = default;
};
