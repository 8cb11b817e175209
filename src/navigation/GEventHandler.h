#pragma once

// The common base of the input event handlers: the reference count, the host it works for, the last
// pointer point and flags, and an implementation of every handler operation that handles nothing.

#include <cstdint>

#include "base/GPoint.h"
#include "base/RTRoot.h"
#include "navigation/IEventHandler.h"

class IInputHost;

class GEventHandler : public RTRoot, public IEventHandler {
    RT_DECLARE_TYPE(GEventHandler);

    GEventHandler() = default;
    explicit GEventHandler(IInputHost* host) : player(host) {}
    ~GEventHandler() override = default;
    GEventHandler(const GEventHandler&) = delete;
    GEventHandler& operator=(const GEventHandler&) = delete;

    // Holders count themselves in; the one that drops the count below 1 destroys the handler.
    void addRef() { ++refCount; }
    static void release(GEventHandler*& handler);

    int32_t onMouseMove(uint32_t, const Point3<float>&, const Point3<float>&) override { return 0; }
    int32_t onMouseWheel(uint32_t, uint32_t, const Point3<float>&, const Point3<float>&) override { return 0; }
    int32_t onKeyDown(uint32_t, uint32_t) override { return 0; }
    int32_t onKeyUp(uint32_t, uint32_t) override { return 0; }
    int32_t onCharacter(uint32_t, const wchar_t*) override { return 0; }
    int32_t onIdle() override { return 0; }
    int32_t onDrop(uint32_t, const wchar_t*, const wchar_t*, const Point3<float>&, const Point3<float>&) override
    {
        return 0;
    }
    int32_t onCancel() override { return 0; }
    int32_t onMouseLeave(int32_t, int32_t) override { return 0; }
    int32_t onButtonDown(uint32_t, uint32_t, const Point3<float>&, const Point3<float>&, bool) override
    {
        return 0;
    }
    int32_t onHover(uint32_t, int32_t, const Point3<float>&, const Point3<float>&) override { return 0; }
    int32_t onButtonUp(uint32_t, uint32_t, const Point3<float>&, const Point3<float>&) override { return 0; }
    int32_t onFocus(bool) override { return 0; }
    int32_t onTouchStart(const GTouchRecord*, int32_t) override { return 0; }
    int32_t onTouchMove(const GTouchRecord*, int32_t) override { return 0; }
    int32_t onTouchEnd(const GTouchRecord*, int32_t) override { return 0; }
    int32_t onTouchCancel(const GTouchRecord*, int32_t) override { return 0; }
    int32_t onGesture(const GGestureRecord&) override { return 0; }
    int32_t onFlick(uint32_t, const Point3<float>&, const Point3<float>&, int32_t) override { return 0; }
    int32_t onHeadPose(const Point3<float>&, const Rotation&) override { return 0; }
    int32_t onHeadTrackerState(bool, bool, bool) override { return 0; }
    int32_t onHitStatus(const Point3<float>&, const Point3<float>&, uint32_t) override { return 0; }
    void onModeChanged(int32_t, int32_t) override {}
    int32_t onResetDrag(int32_t) override { return 0; }
    bool acceptsWhileCaptured() override { return false; }
    bool holdsCapture() override { return false; }

    int32_t refCount = 0;
    // Work state of the sensor handler: 0 idle, 1 dragging, 2 finished.
    int32_t state = 0;
    IInputHost* player = nullptr;  // not owned; null for type-record creations
    Point3<float> point{};
    int32_t flags = 0;
};
