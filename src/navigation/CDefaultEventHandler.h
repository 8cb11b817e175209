#pragma once

// The last handler of the standard chain: turns pointer drags, wheel turns and keys into navigation. A left
// press outside GAME mode arms a drag; the drag starts once the pointer is more than 10 pixels away on either
// axis and holds the pointer until the left button is released. Control holds the navigation's alternate
// mode; in GAME mode the pointer looks around. It never moves the camera itself: the axes go to the
// navigation driver.

#include <cstdint>

#include "base/GPoint.h"
#include "navigation/GEventHandler.h"

class INavigationDriver;

class CDefaultEventHandler : public GEventHandler {
    RT_DECLARE_TYPE(CDefaultEventHandler);

    static constexpr int32_t kModeWalk = 1;
    static constexpr int32_t kModeFly = 2;
    static constexpr int32_t kModeSlide = 3;
    static constexpr int32_t kModeRotate = 4;
    static constexpr int32_t kModeExamine = 5;
    static constexpr int32_t kModePan = 6;
    static constexpr int32_t kModeGame = 7;
    static constexpr int32_t kModeFollow = 8;
    static constexpr int32_t kModeExamineAlternate = 10;
    static constexpr int32_t kModeWalkAlternate = 11;
    static constexpr int32_t kModeBeamTo = 12;
    static constexpr int32_t kModeZoom = 16;
    static constexpr int32_t kModeGeoExamine = 18;
    static constexpr int32_t kModeGeoFly = 20;
    static constexpr int32_t kModeGeoWalk = 22;

    // Bits of altReasons.
    static constexpr int32_t kAltControl = 0;
    static constexpr int32_t kAltRightButton = 1;
    static constexpr int32_t kAltScript = 2;

    // Modifier bits of key operations.
    static constexpr uint32_t kModifierShift = 0x4;
    static constexpr uint32_t kModifierControl = 0x8;

    // Mouse-look: window pixels to turn per pixel.
    static constexpr float kLookPerPixel = 0.0026666666f;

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
    int32_t onFocus(bool hasFocus) override;
    void onModeChanged(int32_t currentMode, int32_t selectedMode) override;
    bool acceptsWhileCaptured() override { return true; }
    bool holdsCapture() override { return dragging; }

    // The alternate mode for a reason (kAlt...); it ends when the last reason is gone. keepPointer leaves
    // the pointer where it is.
    void beginAlternateMode(int32_t reason);
    void endAlternateMode(bool keepPointer);
    void endAlternateReason(int32_t reason);
    void beginGameLook();
    void endGameLook();

    INavigationDriver* navigation = nullptr;  // not owned
    const uint32_t* sensorEnable = nullptr;  // the dispatcher's sensor-enable mask; not owned
    bool altActive = false;
    bool pressed = false;
    bool dragging = false;
    int32_t keyX = 0;  // -1 left arrow, +1 right arrow
    int32_t keyY = 0;  // -1 up arrow, +1 down arrow
    int32_t keyGeo = 0;  // -1 numeric-pad plus, +1 minus; geo modes only, handed to nobody
    int32_t keyStrafe = 0;  // -1 A, +1 D; mouse-look only
    int32_t keyAdvance = 0;  // -1 W, +1 S; mouse-look only
    Point3<float> lastPoint{};  // window point of the previous drag step
    uint32_t altReasons = 0;
    Point3<float> altStartPoint{};
    Point3<float> altEndPoint{};
    bool gameLook = false;
    double gameLookTime = 0.0;
    // Where the pointer is held during mouse-look, window pixels.
    int32_t gameCursorX = 0;
    int32_t gameCursorY = 0;
    bool gameCursorPending = false;
    int32_t gameLookMode = 0;
    // The press point is the base's point.

private:
    int32_t lookStep(const Point3<float>& window);
    void resendKeyAxes();
    void zeroKeyAxes();
    int32_t modeKey(uint32_t key);

    bool firstStep_ = false;
};
