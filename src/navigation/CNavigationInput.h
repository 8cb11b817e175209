#pragma once

// Maps pointer drags, wheel turns, key axes and the GAME mouse-look onto the navigation controller, mode by
// mode: it writes motion inputs and one-shot deltas; the controller's frame step moves the camera.

#include <cstdint>

class CNavigation;

class CNavigationInput {
public:
    // Takes a motion slot of the navigation, which must outlive the mapper.
    explicit CNavigationInput(CNavigation& navigation);
    ~CNavigationInput();
    CNavigationInput(const CNavigationInput&) = delete;
    CNavigationInput& operator=(const CNavigationInput&) = delete;

    // One drag step by the offset from the press point (pixels; the normalised position in mode 10).
    // False when both axes are inside the joystick dead zone.
    bool onDrag(float dx, float dy, bool firstStep);
    // delta in units of 120 per notch; (x, y) the normalised pointer position.
    void onWheel(float delta, int32_t selectedMode, float x, float y);
    // Each axis -1, 0 or +1.
    void onKeyAxes(int32_t keyX, int32_t keyY, int32_t keyStrafe, int32_t keyAdvance);
    void setAlternate(bool on);
    void beginGameLook();
    void endGameLook(double time);
    void rampLook(double time, float fx, float fy);
    // The slot-0 inputs of a joystick drag, h and v in -1..1.
    void mapDragAxes(float h, float v);

    // The joystick mapping of one drag axis in pixels: a dead zone of 10, then a square law capped at 1000.
    static float joystick(float value);

    int32_t slot = -1;
    int32_t dragDirection = 0;
    bool enabled = true;
    float gameMoveX = 0.0f;
    float gameMoveZ = 0.0f;
    bool phone = false;
    bool formFactorRead = false;
    bool invertRotate = false;

private:
    void afterViewpointChange();
    float rotateFactor();
    void zoomStep(float notches, float e);
    void zoomTowardPointer(float notches, float x, float y);

    CNavigation& navigation_;
};
