#pragma once

// The last handler of the standard chain: turns pointer drags and wheel turns into navigation. A left press
// outside GAME mode arms a drag; the drag starts once the pointer is more than 10 pixels away on either axis
// and holds the pointer until the left button is released. It never moves the camera itself: the axes go
// to the navigation driver.

#include <cstdint>

#include "base/GPoint.h"
#include "navigation/GEventHandler.h"

class INavigationDriver;

class CDefaultEventHandler : public GEventHandler {
    RT_DECLARE_TYPE(CDefaultEventHandler);

    static constexpr int32_t kModeWalk = 1;
    static constexpr int32_t kModeRotate = 4;
    static constexpr int32_t kModeExamine = 5;
    static constexpr int32_t kModeGame = 7;
    static constexpr int32_t kModeFollow = 8;
    static constexpr int32_t kModeExamineAlternate = 10;
    static constexpr int32_t kModeWalkAlternate = 11;
    static constexpr int32_t kModeBeamTo = 12;

    CDefaultEventHandler() = default;
    CDefaultEventHandler(IInputHost* host, INavigationDriver* driver, const uint32_t* sensorKinds)
        : GEventHandler(host), navigation(driver), sensorEnable(sensorKinds)
    {
    }

    int32_t onMouseMove(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized) override;
    int32_t onMouseWheel(uint32_t flags, uint32_t delta, const Point3<float>& window,
                         const Point3<float>& normalized) override;
    int32_t onKeyDown(uint32_t modifiers, uint32_t key) override;
    int32_t onKeyUp(uint32_t modifiers, uint32_t key) override;
    int32_t onIdle() override { return dragging ? 1 : 0; }
    int32_t onCancel() override;
    int32_t onButtonDown(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                         const Point3<float>& normalized, bool doubleClick) override;
    int32_t onHover(uint32_t flags, int32_t ignored, const Point3<float>& window,
                    const Point3<float>& normalized) override;
    int32_t onButtonUp(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                       const Point3<float>& normalized) override;
    int32_t onResetDrag(int32_t reason) override;
    bool acceptsWhileCaptured() override { return true; }
    bool holdsCapture() override { return dragging; }

    INavigationDriver* navigation = nullptr;  // not owned
    const uint32_t* sensorEnable = nullptr;  // the dispatcher's sensor-enable mask; not owned
    bool altActive = false;
    bool pressed = false;
    bool dragging = false;
    int32_t keyX = 0;  // -1 left arrow, +1 right arrow
    int32_t keyY = 0;  // -1 up arrow, +1 down arrow
    Point3<float> lastPoint{};  // window point of the previous drag step
    Point3<float> altStartPoint{};
    Point3<float> altEndPoint{};
    // The press point is the base's point.

private:
    void stopDrag();

    bool firstStep_ = false;
};
