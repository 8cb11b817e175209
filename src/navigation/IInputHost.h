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

    // The pointer, in window pixels. Every pointer event's point passes through followPointer first, so a
    // host whose pointer can be placed answers where its own pointer is; placePointer is false when the
    // pointer cannot be placed.
    virtual Point3<float> followPointer(const Point3<float>& window) { return window; }
    virtual bool pointerPosition(Point3<float>& /*window*/) { return false; }
    virtual bool placePointer(const Point3<float>& /*window*/) { return false; }
    // The window's client size in pixels; false when it cannot be read.
    virtual bool clientSize(int32_t& /*width*/, int32_t& /*height*/) { return false; }
    virtual Point3<float> normalizedToWindow(const Point3<float>& normalized) { return normalized; }
    // The view holds the keyboard focus.
    virtual bool hasFocus() { return false; }
    // Seconds of the host's clock.
    virtual double currentTime() { return 0.0; }
    virtual bool isFullScreen() { return false; }
    virtual void setFullScreen(bool /*on*/) {}
    // Toggles the user-interface switch.
    virtual void toggleUserInterface() {}

protected:
    ~IInputHost() = default;
};
