#pragma once

// What the default event handler asks of the navigation controller and its input mapper. The browser's
// holder implements it over the controller; tests hand a recording implementation.

#include <cstdint>

#include "base/GPoint.h"

class INavigationDriver {
public:
    // The selected and the current navigation mode.
    virtual int32_t selectedMode() const = 0;
    virtual int32_t currentMode() const = 0;
    // Navigation input is locked.
    virtual bool inputLocked() const = 0;
    virtual bool modeChangeAllowed() const = 0;
    virtual bool beamToArmed() const = 0;
    virtual bool fixedRotationCenter() const = 0;
    virtual bool recenterMouseOnUp() const { return false; }
    // Whether the bound viewpoint's up vector points downwards.
    virtual bool viewUpsideDown() const { return false; }
    // The world navigates in the geographic modes.
    virtual bool isGeoMode() const { return false; }
    // The rotation centre in normalised view coordinates; false when it cannot be projected.
    virtual bool rotationCenterOnView(Point3<float>& /*normalized*/) { return false; }
    // The pan drag grabs the rotation centre.
    virtual void anchorPanAtRotationCenter() {}

    virtual void setNavigating(bool on) = 0;
    // The drag flag: the browser's pick finds nothing while it is set.
    virtual void setPickSuppressed(bool on) = 0;
    virtual void resetMotion() = 0;
    virtual void pickRotationCenter(const Point3<float>& normalized) = 0;
    virtual void setPanAnchorByPick(const Point3<float>& normalized) = 0;
    // Moves to the object under the normalised point.
    virtual void pickUnderCursor(const Point3<float>& normalized) = 0;
    virtual void setDragDirection(int32_t direction) = 0;
    virtual void updateCursor() {}
    // Keyboard: the run flag, the beam-to flag, a mode change (with message) and the key axes (-1, 0, +1).
    virtual void setFastMode(bool) {}
    virtual void setBeamToArmed(bool) {}
    virtual void setMode(int32_t, bool) {}
    virtual void onKeyAxes(int32_t, int32_t, int32_t, int32_t) {}
    // The follow target is chosen again.
    virtual void renewFollowTarget() {}
    // A warning through the browser's reporter.
    virtual void reportWarning(const wchar_t* /*text*/) {}
    // Escape: a running viewpoint animation stops (true when one ran); the first usable viewpoint of the
    // world becomes current and is gone to (false when there is none); the default view transition.
    virtual bool stopViewpointAnimation() { return false; }
    virtual bool goToFirstViewpoint() { return false; }
    virtual void startDefaultViewTransition() {}
    // The browser's "isNavigating" output.
    virtual void publishNavigating(bool) {}

    // The input mapper: drag axes (first marks the drag's first step), a wheel turn in the selected mode,
    // the alternate mode and the rotate inversion.
    virtual void onDrag(const Point2d<float>& axes, bool first) = 0;
    virtual void onWheel(int16_t delta, int32_t mode, const Point3<float>& normalized) = 0;
    virtual void setAlternate(bool on) = 0;
    virtual void setRotateInverted(bool on) = 0;
    // GAME-mode mouse-look through the input mapper; times in seconds.
    virtual void beginGameLook() {}
    virtual void endGameLook(double /*time*/) {}
    virtual void rampLook(double /*time*/, float /*fx*/, float /*fy*/) {}

protected:
    ~INavigationDriver() = default;
};
