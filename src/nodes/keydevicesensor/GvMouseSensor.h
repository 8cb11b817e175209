#pragma once

// The MouseSensor node: reports the mouse buttons, the wheel and the pointer's position and movement
// while enabled, whatever geometry is under the pointer.

#include <cstdint>

#include "base/GPoint.h"
#include "nodes/time/GvSensor.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvPointerServices;

class GvMouseSensor : public GvSensor, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvMouseSensor);
    GV_DECLARE_FIELD_TABLE();

    // Button flags of the input.
    static constexpr int32_t kLeftButton = 0x1;
    static constexpr int32_t kRightButton = 0x2;
    static constexpr int32_t kMiddleButton = 0x4;

    GvMouseSensor();

    // position is the reported pointer position, client the pointer in window pixels. Each answers
    // whether the event was consumed ("eventsProcessed" after the outputs went out). While
    // "centerMousePos" holds the pointer at the view's centre, a move reports its offset from the centre
    // and puts the pointer back there; the pointer at the centre is no move and counts as consumed.
    bool onButtonDown(int32_t buttons, const Point2d<float>& position, const Point2d<float>& client);
    bool onButtonUp(int32_t buttons, const Point2d<float>& position, const Point2d<float>& client);
    bool onMove(const Point2d<float>& position, const Point2d<float>& client);
    // The wheel turned by delta notches; consumed as the other events.
    bool onWheel(float delta);

    int32_t fieldChanged(GvField* field) override;
    Kind sceneInfoKind() const override { return Kind::kMouseSensor; }

    GvSFBool eventsProcessed;
    GvSFBool centerMousePos;
    GvSFBool lButton;
    GvSFBool mButton;
    GvSFBool rButton;
    GvSFFloat mouseWheel;
    GvSFVec2f position;
    GvSFVec2f client;
    GvSFVec2f positionDelta;
    GvSFTime leftWindow;
    GvSFBool focus;

private:
    GvPointerServices* pointerServices() const;
    // The view's centre in whole pixels; false when the view's size is unknown.
    static bool viewCentre(GvPointerServices& pointer, int32_t& x, int32_t& y);
    bool onButtons(int32_t buttons, bool down, const Point2d<float>& at, const Point2d<float>& window);

    // Set after the pointer was moved back to the centre where placing it reports a move: that move is not
    // the user's.
    bool ignoreNextMove_ = false;
};
