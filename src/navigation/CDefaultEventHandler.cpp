/*
 * Turns input events into calls on the navigation driver and keeps the state that must last
 * between them. A left press stores the press point, onMouseMove turns it into a drag and feeds
 * onDrag, and onButtonUp takes the drag flags back. The key handlers store axes of -1, 0 or 1 and
 * hand them over together through resendKeyAxes. Alternate mode lasts while at least one reason
 * bit is set, and may move the pointer during a drag. In GAME mode the pointer is held at one spot
 * and lookStep reads its offset from there. A handler returns 1 to consume the event, 0 to let it
 * pass.
 */
#include "navigation/CDefaultEventHandler.h"

#include <algorithm>
#include <cmath>

#include "navigation/CEventDispatcher.h"
#include "navigation/IInputHost.h"
#include "navigation/INavigationDriver.h"

RT_DEFINE_TYPE(CDefaultEventHandler, GEventHandler)

namespace {

constexpr float kDragThreshold = 10.0f;

constexpr uint32_t kKeyShift = 16;
constexpr uint32_t kKeyControl = 17;
constexpr uint32_t kKeyEscape = 27;
constexpr uint32_t kKeyLeft = 37;
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyRight = 39;
constexpr uint32_t kKeyDown = 40;
constexpr uint32_t kKeyPadPlus = 107;
constexpr uint32_t kKeyPadMinus = 109;
constexpr uint32_t kKeyF2 = 113;
constexpr uint32_t kKeyF3 = 114;

// In these modes a drag turns around a rotation centre, so onMouseMove feeds them steps from the
// last point instead of the offset from the press.
bool isOrbitMode(int32_t mode)
{
    return mode == CDefaultEventHandler::kModeExamine || mode == CDefaultEventHandler::kModeRotate;
}

// Tests the mode number itself, so it also works on the mode passed to onModeChanged, without
// asking the driver.
bool isGeoMode(int32_t mode)
{
    return mode >= 18 && mode <= 23;
}

// The reason is a bit index, not a mask: kAltScript (2) gives 0x4. It must stay below 32 for the
// shift to be defined.
uint32_t altBit(int32_t reason)
{
    return 1u << static_cast<uint32_t>(reason);
}

}  // namespace

// Arms a drag but starts nothing; onMouseMove decides whether the press becomes one. The first
// click is taken before the lock check, so it causes a redraw even while input is locked.
int32_t CDefaultEventHandler::onButtonDown(uint32_t, uint32_t buttons, const Point3<float>& window,
                                           const Point3<float>& normalized, bool)
{
    if (player != nullptr && player->takeFirstClick())
        player->setRedraw();
    if (navigation == nullptr || navigation->inputLocked())
        return 0;
    const int32_t current = navigation->currentMode();
    // An exact comparison: a press that reports another button together with the left one does not
    // arm a drag.
    if (buttons == 0x1 && current != kModeGame) {
        point = window;
        lastPoint = window;
        altStartPoint = window;
        altEndPoint = window;
        pressed = true;
        // Decided once per press, so the turning direction cannot flip in the middle of a drag
        // that carries the view past upside down. onButtonUp and onCancel reset it.
        navigation->setRotateInverted(navigation->selectedMode() == kModeRotate && navigation->viewUpsideDown());
    }
    // What lies under the press becomes the pivot or grab point for the drag that may follow, so
    // it has to be picked now, before the pointer moves on.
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
    if (navigation == nullptr)
        return 0;
    // Tested before the input lock, so mouse-look goes on while input is locked.
    if (navigation->currentMode() == kModeGame)
        return lookStep(window);
    if (navigation->inputLocked())
        return 0;
    if (pressed && !dragging) {
        const float dx = window.x - point.x;
        const float dy = window.y - point.y;
        // The comparison is strict: after a press at x = 100, x = 110 is still a click and x = 111
        // starts the drag. Once dragging is set the distance no longer matters, so returning to
        // the press point does not end it.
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
    // A pointer exactly on the press point is consumed without a step. lastPoint stays as it was,
    // so no motion is lost: with lastPoint at x = 103 and the press at 100, a following move to 98
    // still gives -5.
    if (isOrbitMode(current) && window.x == point.x && window.y == point.y)
        return 1;
    Point2d<float> axes{0.0f, 0.0f};
    if (current == kModeExamineAlternate) {
        // The pan follows the pointer's normalised position.
        const Point3<float> normalized =
            player != nullptr ? player->windowToNormalized(window) : Point3<float>{};
        axes = {normalized.x, normalized.y};
    } else if (isOrbitMode(current) || current == 18 || current == 19) {
        // On the first step lastPoint is still the press point, so the difference would hold the
        // whole threshold distance and the view would jump. The axes stay zero and the turn begins
        // with the next move.
        if (!firstStep_)
            axes = {window.x - lastPoint.x, window.y - lastPoint.y};
    } else {
        // The drag works like a joystick around the press point.
        axes = {window.x - point.x, window.y - point.y};
    }
    // The flag is cleared before the driver is called, but the driver still learns from the copy
    // that this step opens the drag.
    const bool first = firstStep_;
    firstStep_ = false;
    lastPoint = window;
    navigation->onDrag(axes, first);
    return 1;
}

// Turns the pointer's offset from the held spot into look axes, then puts the pointer back, so a
// turn is not limited by the window's edge. The caller has already checked navigation.
int32_t CDefaultEventHandler::lookStep(const Point3<float>& window)
{
    if (!gameLook)
        return 0;
    const Point3<float> held{static_cast<float>(gameCursorX), static_cast<float>(gameCursorY), 0.0f};
    // Placed again on the first move after the look begins, so the pointer starts from the held
    // spot.
    if (gameCursorPending) {
        if (player != nullptr)
            player->placePointer(held);
        gameCursorPending = false;
    }
    const double now = player != nullptr ? player->currentTime() : 0.0;
    // Another mode was selected since the look began. The look ends here and the move is left
    // unconsumed.
    if (navigation->selectedMode() != gameLookMode) {
        navigation->endGameLook(now);
        gameLook = false;
        gameLookTime = now;
        navigation->publishNavigating(false);
        return 0;
    }
    const float dx = std::round(window.x) - held.x;
    const float dy = std::round(window.y) - held.y;
    float fx = dx * kLookPerPixel;
    float fy = dy * kLookPerPixel;
    // The smaller axis is damped, so a mostly sideways move does not tilt the view.
    const float ax = std::fabs(fx);
    const float ay = std::fabs(fy);
    // With dx = 30 and dy = 10, fx is 0.08 and fy 0.0267; the factor 0.8 / 3 + 0.2 = 0.467 brings
    // fy down to 0.0124. Equal axes would give a factor of 1, so the damping sets in without a
    // jump. The strict test also keeps the divisor above zero.
    if (ax > ay)
        fy *= 0.8f * ay / ax + 0.2f;
    else if (ay > ax)
        fx *= 0.8f * ax / ay + 0.2f;
    navigation->rampLook(now, fx, fy);
    // A zero offset needs no placing. Without this test, the move caused by placing the pointer
    // could itself place it again, without end.
    if ((dx != 0.0f || dy != 0.0f) && player != nullptr)
        player->placePointer(held);
    gameLookTime = now;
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
    // The turn is the signed low word: 0xFF88 becomes -120.
    navigation->onWheel(static_cast<int16_t>(delta & 0xFFFFu), navigation->selectedMode(), normalized);
    return 1;
}

int32_t CDefaultEventHandler::onHover(uint32_t, int32_t, const Point3<float>&, const Point3<float>& normalized)
{
    if (player != nullptr)
        player->pickAt(normalized, 1);
    return 0;
}

// Returns 1 only when the release ended a drag; a plain click passes on to other handlers.
int32_t CDefaultEventHandler::onButtonUp(uint32_t, uint32_t buttons, const Point3<float>&,
                                         const Point3<float>& normalized)
{
    if (navigation == nullptr || navigation->inputLocked())
        return 0;
    // Leaves before the left-button part, so a drag in progress survives the release of the right
    // button.
    if (buttons & 0x2u) {
        endAlternateReason(kAltRightButton);
        return 0;
    }
    const int32_t current = navigation->currentMode();
    if (current == kModeGame || (buttons & 0x1u) == 0)
        return 0;
    int32_t result = 0;
    navigation->setRotateInverted(false);
    // Undoes what onMouseMove set when the drag started; resetMotion drops the motion the drag
    // left behind.
    if (dragging) {
        navigation->setPickSuppressed(false);
        navigation->setNavigating(false);
        navigation->resetMotion();
        result = 1;
    }
    pressed = false;
    // Without a drag the release is a click and picks the target. After a drag it ends the
    // alternate state instead; altReasons keeps its bits, which are cleared when their reasons
    // end.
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
    // Cleared only now, because the branches above need it to tell a click from a drag.
    dragging = false;
    firstStep_ = false;
    if (navigation->recenterMouseOnUp() && player != nullptr) {
        int32_t width = 0;
        int32_t height = 0;
        if (player->clientSize(width, height))
            player->placePointer({static_cast<float>(width / 2), static_cast<float>(height / 2), 0.0f});
    }
    return result;
}

// Sends the four axes together, so a change of one must not be sent without the others. Callers
// must have checked navigation for null.
void CDefaultEventHandler::resendKeyAxes()
{
    navigation->onKeyAxes(keyX, keyY, keyStrafe, keyAdvance);
}

// Changes only the stored values; the driver keeps the old axes until resendKeyAxes is called.
// keyGeo is left alone.
void CDefaultEventHandler::zeroKeyAxes()
{
    keyX = 0;
    keyY = 0;
    keyStrafe = 0;
    keyAdvance = 0;
}

// Reasons add up: Control and the right button give altReasons = 3, and releasing Control leaves
// 2, so the mode stays on.
void CDefaultEventHandler::beginAlternateMode(int32_t reason)
{
    // Recorded even when the mode cannot begin, so the bits show which reasons are held whatever
    // the driver allows.
    altReasons |= altBit(reason);
    if (navigation == nullptr || !navigation->modeChangeAllowed() || altActive)
        return;
    navigation->setAlternate(true);
    altActive = true;
    altStartPoint = lastPoint;
    const int32_t selected = navigation->selectedMode();
    // currentMode is read after setAlternate(true), since the driver only then reports the
    // alternate mode.
    if (dragging && navigation->currentMode() == kModeExamineAlternate && isOrbitMode(selected) &&
        player != nullptr) {
        // The pan of the alternate mode starts with the pointer over the rotation centre.
        Point3<float> centre{};
        if (navigation->rotationCenterOnView(centre)) {
            // A centre outside the view is pulled to its edge, so the pointer is not sent out of
            // the window.
            centre.x = std::clamp(centre.x, -1.0f, 1.0f);
            centre.y = std::clamp(centre.y, -1.0f, 1.0f);
            centre.z = 0.0f;
            point = player->normalizedToWindow(centre);
            if (player->placePointer(point))
                lastPoint = point;
            // The pan continues from here without a press to pick its anchor: it grabs the centre.
            navigation->anchorPanAtRotationCenter();
        }
    }
    // If the pointer could not be placed, lastPoint is unchanged and this takes back the point
    // assigned above, so both match the real pointer.
    point = lastPoint;
}

// Leaves altReasons as it is; endAlternateReason is the call that keeps the bits in step.
void CDefaultEventHandler::endAlternateMode(bool keepPointer)
{
    if (navigation == nullptr || !navigation->modeChangeAllowed() || !altActive)
        return;
    // Must be read before setAlternate(false) changes the current mode. Moving altStartPoint to
    // the last point makes the drag go on where the pointer is, instead of jumping back to where
    // the pan began.
    if (navigation->currentMode() == kModeExamineAlternate && isOrbitMode(navigation->selectedMode())) {
        altStartPoint = lastPoint;
        altEndPoint = lastPoint;
    }
    navigation->setAlternate(false);
    altActive = false;
    if (!dragging || keepPointer) {
        altStartPoint = lastPoint;
        altEndPoint = lastPoint;
        point = lastPoint;
    } else if (player != nullptr && player->placePointer(altStartPoint)) {
        // The drag continues from where the alternate mode began.
        point = altStartPoint;
        lastPoint = altStartPoint;
    }
}

// Removing a reason that was not set does no harm: if the mode is off, endAlternateMode returns at
// once.
void CDefaultEventHandler::endAlternateReason(int32_t reason)
{
    altReasons &= ~altBit(reason);
    if (altReasons == 0)
        endAlternateMode(false);
}

// Chooses the spot where the pointer is held and starts the look; does nothing if one is running.
// Without a player the spot is (0, 0).
void CDefaultEventHandler::beginGameLook()
{
    if (gameLook || navigation == nullptr)
        return;
    Point3<float> at{};
    if (player != nullptr) {
        const bool known = player->pointerPosition(at);
        int32_t width = 0;
        int32_t height = 0;
        // An unknown pointer is held at the centre, as one outside the window is.
        if (player->clientSize(width, height) &&
            (!known || at.x < 0.0f || at.y < 0.0f || at.x >= static_cast<float>(width) ||
             at.y >= static_cast<float>(height)))
            at = {static_cast<float>(width / 2), static_cast<float>(height / 2), 0.0f};
        // Rounded to whole pixels so the integer gameCursorX and gameCursorY hold the exact spot;
        // a lost fraction would read as steady motion in lookStep.
        at = {std::round(at.x), std::round(at.y), 0.0f};
        player->placePointer(at);
    }
    gameCursorX = static_cast<int32_t>(at.x);
    gameCursorY = static_cast<int32_t>(at.y);
    gameCursorPending = true;
    // Remembered so that lookStep notices when another mode is selected.
    gameLookMode = navigation->selectedMode();
    gameLook = true;
    gameLookTime = player != nullptr ? player->currentTime() : 0.0;
    navigation->beginGameLook();
    navigation->publishNavigating(true);
}

// Also clears the movement keys, because their release is no longer handled the same way once the
// look is over.
void CDefaultEventHandler::endGameLook()
{
    if (!gameLook || navigation == nullptr)
        return;
    const double now = player != nullptr ? player->currentTime() : 0.0;
    navigation->endGameLook(now);
    zeroKeyAxes();
    keyGeo = 0;
    gameLook = false;
    gameLookTime = now;
    resendKeyAxes();
    navigation->publishNavigating(false);
}

// Returns 1 for a key in the table even if the mode may not change or is refused with a warning,
// so the key does nothing else. Other keys give 0.
int32_t CDefaultEventHandler::modeKey(uint32_t key)
{
    struct Row {
        uint32_t key;
        int32_t mode;
        int32_t geoMode;  // 0: the same mode; -1: not in geo mode
        const wchar_t* geoWarning;
    };
    static constexpr Row kRows[] = {
        {'B', kModeBeamTo, 0, nullptr},
        {'E', kModeExamine, kModeGeoExamine, nullptr},
        {'F', kModeFly, kModeGeoFly, nullptr},
        {'O', kModeFollow, 0, nullptr},
        {'P', kModePan, -1, L"Warning: PAN navigation not supported in geo mode."},
        {'Q', kModeGame, -1, L"Warning: GAME navigation not supported in geo mode."},
        {'R', kModeRotate, 0, nullptr},
        {'S', kModeSlide, -1, L"Warning: SLIDE navigation not supported in geo mode."},
        {'W', kModeWalk, kModeGeoWalk, nullptr},
        {'Z', kModeZoom, -1, L"Warning: ZOOM navigation not supported in geo mode."},
    };
    const auto row = std::find_if(std::begin(kRows), std::end(kRows), [key](const Row& r) { return r.key == key; });
    if (row == std::end(kRows))
        return 0;
    if (!navigation->modeChangeAllowed())
        return 1;
    // In geo mode W selects kModeGeoWalk (22), R keeps kModeRotate because its geoMode is 0, and P
    // only reports its warning.
    if (!navigation->isGeoMode())
        navigation->setMode(row->mode, true);
    else if (row->geoMode < 0)
        navigation->reportWarning(row->geoWarning);
    else
        navigation->setMode(row->geoMode == 0 ? row->mode : row->geoMode, true);
    return 1;
}

int32_t CDefaultEventHandler::onKeyDown(uint32_t modifiers, uint32_t key)
{
    if (navigation == nullptr)
        return 0;
    // Handled before the lock check, so full screen and mouse-look can be left while input is
    // locked. Full screen goes first; a second press then ends the look.
    if (key == kKeyEscape) {
        if (player != nullptr && player->isFullScreen()) {
            player->setFullScreen(false);
            return 1;
        }
        if (navigation->currentMode() == kModeGame && gameLook) {
            endGameLook();
            return 1;
        }
    }
    if (navigation->inputLocked())
        return 0;
    const int32_t current = navigation->currentMode();
    // GAME moves by arrow keys only while looking around.
    const bool gameWithoutLook = current == kModeGame && !gameLook;
    switch (key) {
    case kKeyShift:
        navigation->setFastMode(true);
        return 0;
    case kKeyControl:
        // In GAME mode holding Control frees the pointer; onKeyUp starts the look again. Elsewhere
        // it holds the alternate mode, and the axes are zeroed so that motion from held keys does
        // not carry over into it.
        if (current == kModeGame) {
            endGameLook();
        } else {
            zeroKeyAxes();
            beginAlternateMode(kAltControl);
            resendKeyAxes();
        }
        return 0;
    case kKeyEscape:
        // Tried in order: stop a running animation, else go to the first viewpoint, else move to
        // the default view.
        if (!navigation->stopViewpointAnimation() && !navigation->goToFirstViewpoint())
            navigation->startDefaultViewTransition();
        return 1;
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown:
        if (gameWithoutLook)
            break;
        if (key == kKeyLeft || key == kKeyRight)
            keyX = key == kKeyLeft ? -1 : 1;
        else
            keyY = key == kKeyUp ? -1 : 1;
        resendKeyAxes();
        return 1;
    case kKeyPadPlus:
    case kKeyPadMinus:
        if (!isGeoMode(current))
            break;
        keyGeo = key == kKeyPadPlus ? -1 : 1;
        resendKeyAxes();
        return 0;
    case kKeyF2:
        if (navigation->modeChangeAllowed()) {
            // Steps through the mode numbers: from 12 the next is 13, which wraps to WALK. Modes
            // with higher numbers, such as ZOOM or the geo modes, wrap as well.
            const int32_t next = navigation->selectedMode() + 1;
            navigation->setMode(next > kModeBeamTo ? kModeWalk : next, true);
        }
        return 1;
    case kKeyF3:
        // Beam-to stays armed while the key is held; onKeyUp disarms it.
        if (navigation->modeChangeAllowed()) {
            navigation->setBeamToArmed(true);
            navigation->updateCursor();
        }
        return 1;
    default:
        break;
    }
    // With Control held the function returns here, so W or S cannot also set a movement axis.
    if (modifiers & kModifierControl) {
        if (key == 'U') {
            if (player != nullptr)
                player->toggleUserInterface();
            return 1;
        }
        return (modifiers & kModifierShift) ? modeKey(key) : 0;
    }
    if (!gameLook)
        return 0;
    switch (key) {
    case 'A': keyStrafe = -1; break;
    case 'D': keyStrafe = 1; break;
    case 'W': keyAdvance = -1; break;
    case 'S': keyAdvance = 1; break;
    default: return 0;
    }
    resendKeyAxes();
    return 1;
}

int32_t CDefaultEventHandler::onKeyUp(uint32_t, uint32_t key)
{
    if (navigation == nullptr || navigation->inputLocked())
        return 0;
    const int32_t current = navigation->currentMode();
    switch (key) {
    case kKeyShift:
        navigation->setFastMode(false);
        return 0;
    case kKeyControl:
        if (current == kModeGame) {
            beginGameLook();
        } else {
            zeroKeyAxes();
            // The axes are sent after this, so the driver receives the zeros in the mode that now
            // applies.
            endAlternateReason(kAltControl);
            resendKeyAxes();
        }
        return 0;
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown:
        if (current == kModeGame && !gameLook)
            break;
        if (key == kKeyLeft || key == kKeyRight)
            keyX = 0;
        else
            keyY = 0;
        resendKeyAxes();
        return 0;
    case kKeyPadPlus:
    case kKeyPadMinus:
        if (isGeoMode(current)) {
            keyGeo = 0;
            resendKeyAxes();
        }
        return 0;
    case kKeyF3:
        if (navigation->modeChangeAllowed()) {
            navigation->setBeamToArmed(false);
            if (current == kModeFollow)
                navigation->renewFollowTarget();
        }
        navigation->updateCursor();
        return 0;
    default:
        break;
    }
    if (!gameLook)
        return 0;
    if (key == 'A' || key == 'D') {
        keyStrafe = 0;
        resendKeyAxes();
    } else if (key == 'W' || key == 'S') {
        keyAdvance = 0;
        resendKeyAxes();
    }
    return 0;
}

int32_t CDefaultEventHandler::onCancel()
{
    if (navigation == nullptr)
        return 0;
    // Ends a drag as onButtonUp would, but without picking or placing the pointer, and stops the
    // arrow keys.
    if (dragging || keyX != 0 || keyY != 0) {
        navigation->setRotateInverted(false);
        navigation->setPickSuppressed(false);
        navigation->setNavigating(false);
        navigation->resetMotion();
        pressed = false;
        dragging = false;
        firstStep_ = false;
        keyX = 0;
        keyY = 0;
        resendKeyAxes();
    }
    if (navigation->currentMode() == kModeGame)
        endGameLook();
    return 0;
}

int32_t CDefaultEventHandler::onFocus(bool hasFocus)
{
    // A Control key released while another window has the focus is not reported here, so its
    // reason is dropped now or the alternate mode would stay on.
    if (!hasFocus && navigation != nullptr && !navigation->inputLocked())
        endAlternateReason(kAltControl);
    return 0;
}

void CDefaultEventHandler::onModeChanged(int32_t currentMode, int32_t)
{
    if (currentMode == kModeGame) {
        // The look moves the pointer, so it begins only with the focus. Without it a running look
        // ends; otherwise the axes are just cleared.
        if (player != nullptr && player->hasFocus()) {
            beginGameLook();
        } else if (gameLook) {
            endGameLook();
        } else if (navigation != nullptr) {
            zeroKeyAxes();
            resendKeyAxes();
            navigation->publishNavigating(false);
        }
    } else if (gameLook) {
        // Leaving GAME ends the look, or the drag flag would keep every pick suppressed.
        endGameLook();
    }
    // The release of a numeric-pad key clears keyGeo only in geo modes, so a value left over from
    // one is cleared here.
    if (!isGeoMode(currentMode))
        keyGeo = 0;
}
