#pragma once

// What the navigation controller asks of the browser that owns it: the outputs it sets, the cursor flags it
// shares, the message sink, the game-walk switch and the input handlers told of mode changes. The browser
// implements it; without one the controller keeps its own state only.

#include <cstdint>

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"

class INavigationHost {
public:
    // The "speedFactor" output, set and sent.
    virtual void publishSpeedFactor(int32_t /*factor*/) {}
    // The "navigationMode" output; an empty name for codes without one.
    virtual void publishNavigationMode(const GString& /*name*/) {}
    // The "isNavigating" output.
    virtual void publishNavigating(bool /*on*/) {}
    // The user speed factor changed (the host's settings).
    virtual void userSpeedFactorChanged(float /*factor*/) {}
    virtual uint32_t getCursorFlags() const { return 0; }
    virtual void setCursorFlags(uint32_t /*flags*/) {}
    // Hover state of the pointer cleared when a drag starts.
    virtual void clearPointerHover() {}
    // A message of the given kind to the browser's message sink, when it has one.
    virtual void reportMessage(int32_t /*kind*/, const GString& /*text*/) {}
    virtual bool isGameWalk() const { return false; }
    // Every handler of the dispatcher, in chain order.
    virtual void notifyModeChanged(int32_t /*effectiveMode*/, int32_t /*mode*/) {}
    virtual void notifyResetDrag(int32_t /*reason*/) {}
    // The "product:formFactor" option.
    virtual GString getFormFactor() const { return GString(); }
    // A viewpoint animation of the browser is running.
    virtual bool isViewpointAnimating() const { return false; }
    // The Alt key is held.
    virtual bool isAltDown() const { return false; }
    // The world point of the ray hit at the normalised pointer position; false when nothing is hit.
    virtual bool pickPoint(float /*x*/, float /*y*/, Point3<float>& /*hit*/) { return false; }
    // The "followDolly", "followOrbit" and "followPan" outputs.
    virtual void getFollowSettings(Point3<float>& dolly, Point3<float>& orbit, Point3<float>& pan) const
    {
        dolly = orbit = pan = Point3<float>{0.0f, 0.0f, 0.0f};
    }
    // "followDolly" and "followOrbit" set and sent.
    virtual void publishFollowOffsets(const Point3<float>& /*dolly*/, const Point3<float>& /*orbit*/) {}
    // With the option "directPhysicalCamDolly": the physical camera's offset and rotation; false without it.
    virtual bool getPhysicalCameraDolly(Point3<float>& /*offset*/, Rotation& /*rotation*/) const { return false; }
    virtual void requestRedraw() {}
    // The bound avatar shown with the third-person view and hidden without it.
    virtual void showThirdPersonAvatar(bool /*on*/) {}

protected:
    ~INavigationHost() = default;
};
