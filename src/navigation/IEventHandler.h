#pragma once

// An input event handler of the dispatcher's chain. Integer answers: 0 leaves the event to the next handler,
// 1 or more consumes it. Pointer operations carry the button flags (0x1 left, 0x2 right, 0x4 shift,
// 0x8 control, 0x10 middle, 0x20 alt), the window point and the normalised point (-1..1, y up).

#include <cstdint>

#include "base/GPoint.h"
#include "base/Rotation.h"

struct GTouchRecord;
struct GGestureRecord;

class IEventHandler {
public:
    virtual int32_t onMouseMove(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized) = 0;
    // delta is the page's low 16 bits; handlers read it as a signed 16-bit value, 120 per notch.
    virtual int32_t onMouseWheel(uint32_t flags, uint32_t delta, const Point3<float>& window,
                                 const Point3<float>& normalized) = 0;
    virtual int32_t onKeyDown(uint32_t modifiers, uint32_t key) = 0;
    virtual int32_t onKeyUp(uint32_t modifiers, uint32_t key) = 0;
    virtual int32_t onCharacter(uint32_t modifiers, const wchar_t* text) = 0;
    // Once per frame for every handler of the chain, before navigation runs.
    virtual int32_t onIdle() = 0;
    virtual int32_t onDrop(uint32_t modifiers, const wchar_t* data, const wchar_t* type,
                           const Point3<float>& window, const Point3<float>& normalized) = 0;
    virtual int32_t onCancel() = 0;
    virtual int32_t onMouseLeave(int32_t ignored1, int32_t ignored2) = 0;
    virtual int32_t onButtonDown(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                                 const Point3<float>& normalized, bool doubleClick) = 0;
    virtual int32_t onHover(uint32_t flags, int32_t ignored, const Point3<float>& window,
                            const Point3<float>& normalized) = 0;
    virtual int32_t onButtonUp(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                               const Point3<float>& normalized) = 0;
    virtual int32_t onFocus(bool hasFocus) = 0;
    virtual int32_t onTouchStart(const GTouchRecord* touches, int32_t count) = 0;
    virtual int32_t onTouchMove(const GTouchRecord* touches, int32_t count) = 0;
    virtual int32_t onTouchEnd(const GTouchRecord* touches, int32_t count) = 0;
    virtual int32_t onTouchCancel(const GTouchRecord* touches, int32_t count) = 0;
    virtual int32_t onGesture(const GGestureRecord& gesture) = 0;
    virtual int32_t onFlick(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized,
                            int32_t direction) = 0;
    virtual int32_t onHeadPose(const Point3<float>& position, const Rotation& orientation) = 0;
    virtual int32_t onHeadTrackerState(bool present, bool positionValid, bool orientationValid) = 0;
    // The periodic re-pick at the last pointer position; hitStatus is 0 when the pick hit nothing.
    virtual int32_t onHitStatus(const Point3<float>& window, const Point3<float>& normalized,
                                uint32_t hitStatus) = 0;
    virtual void onModeChanged(int32_t currentMode, int32_t selectedMode) = 0;
    // Ends every drag in progress.
    virtual int32_t onResetDrag(int32_t reason) = 0;
    // Receives events while the dispatcher's capture gate is on.
    virtual bool acceptsWhileCaptured() = 0;
    // Currently holds the pointer.
    virtual bool holdsCapture() = 0;

protected:
    ~IEventHandler() = default;
};
