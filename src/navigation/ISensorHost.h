#pragma once

// What the pointing-device sensor handlers ask of the browser beyond the dispatcher's host: its picks that
// make sensor handlers, its camera and pick ray, its last hit and time, the navigation state a sensor drag
// depends on and the Anchor a press hit. The browser's holder implements it; tests hand a recording one.

#include <cstdint>

#include "base/GPoint.h"
#include "navigation/IInputHost.h"

class GCamera;
class GSensorHandlerList;
class GvNode;
struct GRayHit;

class ISensorHost : public IInputHost {
public:
    // Pick purposes.
    static constexpr int32_t kPickRefresh = 1;
    static constexpr int32_t kPickPress = 3;
    static constexpr int32_t kPickHover = 6;
    static constexpr int32_t kPickFlick = 9;
    // Result bits of a pick.
    static constexpr uint32_t kResultAnchor = 0x4;
    static constexpr uint32_t kResultSensor = 0x10;

    // The browser's pick at a normalised point for a purpose, with the press's modifier flags. A press or
    // a flick appends one sensor handler per pointing-device sensor hit to handlers (when given), already
    // classified and given its matrices. The result bits; 0 when nothing was hit.
    virtual uint32_t pickSensors(const Point3<float>& normalized, int32_t purpose, uint32_t modifiers,
                                 GSensorHandlerList* handlers) = 0;
    // The camera picking uses, its matrices current; null without one.
    virtual GCamera* activeCamera() = 0;
    // The world ray through a normalised point, from the near plane towards the far plane.
    virtual void pickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to) = 0;
    // The hit of the browser's last pick; null when it hit nothing.
    virtual const GRayHit* currentHit() = 0;
    virtual double browserTime() = 0;

    // The navigation: its current mode, whether it moves, whether the beam-to key is held.
    virtual int32_t navigationMode() const = 0;
    virtual bool navigationMoving() const = 0;
    virtual bool beamToHeld() const = 0;
    // Ends a navigation drag that a press without a sensor turned into: the pick is no longer suppressed,
    // navigating stops and the motion is reset.
    virtual void endNavigationDrag() = 0;

    // The Anchor under the pointer at the last press pick, and following its link.
    virtual GvNode* currentAnchor() { return nullptr; }
    virtual void activateAnchor(GvNode& /*anchor*/) {}

protected:
    ~ISensorHost() = default;
};
