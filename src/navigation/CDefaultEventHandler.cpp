#include "navigation/CDefaultEventHandler.h"

#include "navigation/CEventDispatcher.h"
#include "navigation/IInputHost.h"
#include "navigation/INavigationDriver.h"

RT_DEFINE_TYPE(CDefaultEventHandler, GEventHandler)

namespace {

constexpr float kDragThreshold = 10.0f;

bool isOrbitMode(int32_t mode)
{
    return mode == CDefaultEventHandler::kModeExamine || mode == CDefaultEventHandler::kModeRotate;
}

}  // namespace

int32_t CDefaultEventHandler::onButtonDown(uint32_t, uint32_t buttons, const Point3<float>& window,
                                           const Point3<float>& normalized, bool)
{
    if (player != nullptr && player->takeFirstClick())
        player->setRedraw();
    if (navigation == nullptr || navigation->inputLocked())
        return 0;
    const int32_t current = navigation->currentMode();
    if (buttons == 0x1 && current != kModeGame) {
        point = window;
        lastPoint = window;
        altStartPoint = window;
        altEndPoint = window;
        pressed = true;
        navigation->setRotateInverted(navigation->selectedMode() == kModeRotate && navigation->viewUpsideDown());
    }
    if (isOrbitMode(current)) {
        if (!navigation->fixedRotationCenter())
            navigation->pickRotationCenter(normalized);
    } else if (current == kModeExamineAlternate) {
        navigation->setPanAnchorByPick(normalized);
    } else if (current == kModeFollow && player != nullptr) {
        player->pickAt(normalized, 5);
    }
    // A press never stops the chain.
    return 0;
}

int32_t CDefaultEventHandler::onMouseMove(uint32_t, const Point3<float>& window, const Point3<float>&)
{
    if (navigation == nullptr || navigation->currentMode() == kModeGame || navigation->inputLocked())
        return 0;
    if (pressed && !dragging) {
        const float dx = window.x - point.x;
        const float dy = window.y - point.y;
        if (dx > kDragThreshold || dx < -kDragThreshold || dy > kDragThreshold || dy < -kDragThreshold) {
            navigation->setNavigating(true);
            navigation->setPickSuppressed(true);
            dragging = true;
            firstStep_ = true;
        }
    }
    if (!dragging)
        return 0;
    const int32_t current = navigation->currentMode();
    if (isOrbitMode(current) && window.x == point.x && window.y == point.y)
        return 1;
    Point2d<float> axes{0.0f, 0.0f};
    if (current == kModeExamineAlternate) {
        // The pan follows the pointer's normalised position.
        const Point3<float> normalized =
            player != nullptr ? player->windowToNormalized(window) : Point3<float>{};
        axes = {normalized.x, normalized.y};
    } else if (isOrbitMode(current) || current == 18 || current == 19) {
        if (!firstStep_)
            axes = {window.x - lastPoint.x, window.y - lastPoint.y};
    } else {
        // The drag works like a joystick around the press point.
        axes = {window.x - point.x, window.y - point.y};
    }
    const bool first = firstStep_;
    firstStep_ = false;
    lastPoint = window;
    navigation->onDrag(axes, first);
    return 1;
}

int32_t CDefaultEventHandler::onMouseWheel(uint32_t, uint32_t delta, const Point3<float>&,
                                           const Point3<float>& normalized)
{
    // Any geometry sensor kind enabled: the pick makes what is under the pointer current.
    if (player != nullptr && (sensorEnable == nullptr || (*sensorEnable & 0xFEu) != 0))
        player->pickAt(normalized, 1);
    if (navigation == nullptr || navigation->inputLocked())
        return 0;
    navigation->onWheel(static_cast<int16_t>(delta & 0xFFFFu), navigation->selectedMode(), normalized);
    return 1;
}

int32_t CDefaultEventHandler::onHover(uint32_t, int32_t, const Point3<float>&, const Point3<float>& normalized)
{
    if (player != nullptr)
        player->pickAt(normalized, 1);
    return 0;
}

void CDefaultEventHandler::stopDrag()
{
    navigation->setRotateInverted(false);
    navigation->setPickSuppressed(false);
    navigation->setNavigating(false);
    navigation->resetMotion();
}

int32_t CDefaultEventHandler::onButtonUp(uint32_t, uint32_t buttons, const Point3<float>&,
                                         const Point3<float>& normalized)
{
    if (navigation == nullptr || navigation->inputLocked())
        return 0;
    if (buttons & 0x2u) {
        // The right button's reason for the alternate mode ends; no press sets it here.
        return 0;
    }
    const int32_t current = navigation->currentMode();
    if (current == kModeGame || (buttons & 0x1u) == 0)
        return 0;
    int32_t result = 0;
    navigation->setRotateInverted(false);
    if (dragging) {
        navigation->setPickSuppressed(false);
        navigation->setNavigating(false);
        navigation->resetMotion();
        result = 1;
    }
    pressed = false;
    if (navigation->beamToArmed() || current == kModeBeamTo) {
        if (!dragging) {
            navigation->pickUnderCursor(normalized);
        } else if (current == kModeWalk || navigation->selectedMode() != kModeBeamTo) {
            navigation->setAlternate(false);
            altActive = false;
        }
    }
    if (current == kModeWalkAlternate) {
        navigation->setDragDirection(0);
        navigation->updateCursor();
    }
    dragging = false;
    firstStep_ = false;
    return result;
}

namespace {

constexpr uint32_t kKeyShift = 16;
constexpr uint32_t kKeyLeft = 37;
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyRight = 39;
constexpr uint32_t kKeyDown = 40;
constexpr uint32_t kKeyF2 = 113;
constexpr uint32_t kKeyF3 = 114;

}  // namespace

int32_t CDefaultEventHandler::onKeyDown(uint32_t, uint32_t key)
{
    if (navigation == nullptr || navigation->inputLocked())
        return 0;
    const bool game = navigation->currentMode() == kModeGame;
    switch (key) {
    case kKeyShift:
        navigation->setFastMode(true);
        return 0;
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown:
        // GAME moves by keys only while looking around.
        if (game)
            return 0;
        if (key == kKeyLeft || key == kKeyRight)
            keyX = key == kKeyLeft ? -1 : 1;
        else
            keyY = key == kKeyUp ? -1 : 1;
        navigation->onKeyAxes(keyX, keyY, 0, 0);
        return 1;
    case kKeyF2:
        if (navigation->modeChangeAllowed()) {
            const int32_t next = navigation->selectedMode() + 1;
            navigation->setMode(next > kModeBeamTo ? kModeWalk : next, true);
        }
        return 1;
    case kKeyF3:
        if (navigation->modeChangeAllowed()) {
            navigation->setBeamToArmed(true);
            navigation->updateCursor();
        }
        return 1;
    default:
        return 0;
    }
}

int32_t CDefaultEventHandler::onKeyUp(uint32_t, uint32_t key)
{
    if (navigation == nullptr || navigation->inputLocked())
        return 0;
    if (key == kKeyShift) {
        navigation->setFastMode(false);
    } else if (key == kKeyLeft || key == kKeyRight) {
        keyX = 0;
        navigation->onKeyAxes(keyX, keyY, 0, 0);
    } else if (key == kKeyUp || key == kKeyDown) {
        keyY = 0;
        navigation->onKeyAxes(keyX, keyY, 0, 0);
    } else if (key == kKeyF3 && navigation->modeChangeAllowed()) {
        navigation->setBeamToArmed(false);
        navigation->updateCursor();
    }
    return 0;
}

int32_t CDefaultEventHandler::onCancel()
{
    if (navigation != nullptr && (dragging || keyX != 0 || keyY != 0)) {
        stopDrag();
        if (keyX != 0 || keyY != 0)
            navigation->onKeyAxes(0, 0, 0, 0);
    }
    keyX = 0;
    keyY = 0;
    pressed = false;
    dragging = false;
    firstStep_ = false;
    return 0;
}

int32_t CDefaultEventHandler::onResetDrag(int32_t)
{
    return onCancel();
}
