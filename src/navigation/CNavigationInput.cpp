/*
 * Translates user input into requests to the navigation controller and does not move the camera
 * itself. Drags that act like a joystick write to motion slot 0, keys write to the slot taken at
 * construction, and the wheel mostly adds one-shot deltas, so the sources can act together. Drag,
 * wheel and key handlers first settle a pending viewpoint change and then choose by mode. The
 * latched drag direction and the stored GAME velocity carry state from one event to the next.
 */
#include "navigation/CNavigationInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/BBox.h"
#include "navigation/CNavigation.h"
#include "navigation/INavigationHost.h"
#include "traversal/GCamera.h"

namespace {

constexpr float kThird = 0.33333334f;

// A missing camera counts as perspective, so callers then choose a move rather than a change of
// window size.
bool isPerspective(const CNavigation& navigation)
{
    return navigation.camera == nullptr || navigation.camera->perspective;
}

}  // namespace

// The slot is taken here and given back in the destructor, which is why the class cannot be
// copied: two owners would release the same slot.
CNavigationInput::CNavigationInput(CNavigation& navigation)
    : slot(navigation.allocateMotionSlot()), navigation_(navigation)
{
}

CNavigationInput::~CNavigationInput()
{
    navigation_.releaseMotionSlot(slot);
}

// The sign is kept and the curve starts from zero at the edge of the dead zone. An offset of 15
// gives 1, 30 gives 16, and the cap is reached at about 168.
float CNavigationInput::joystick(float value)
{
    if (value > 10.0f) {
        const float t = (value - 10.0f) * 0.2f;
        return std::min(t * t, 1000.0f);
    }
    if (value < -10.0f) {
        const float t = (value + 10.0f) * 0.2f;
        return std::max(-(t * t), -1000.0f);
    }
    return 0.0f;
}

// Settles a viewpoint change on the first input after it. In WALK, unless the mode is locked, it
// requests levelling; the flag is cleared only after the host's animation has ended, so earlier
// inputs leave the request for later.
void CNavigationInput::afterViewpointChange()
{
    if (!navigation_.viewpointChangedFlag)
        return;
    if (navigation_.host != nullptr && navigation_.host->isViewpointAnimating())
        return;  // the flag stays set while the animation runs
    if (!navigation_.modeLocked && navigation_.effectiveMode == CNavigation::kModeWalk)
        navigation_.levelPending = true;
    navigation_.viewpointChangedFlag = false;
}

// The form factor is read from the host once and the answer is kept. The flag is set even without
// a host, so one attached later is not asked. Phones turn twice as far per pixel.
float CNavigationInput::rotateFactor()
{
    if (!formFactorRead) {
        formFactorRead = true;
        if (navigation_.host != nullptr) {
            const GString factor = navigation_.host->getFormFactor();
            phone = factor.length() == 5 && std::wcsncmp(factor.text(), L"PHONE", 5) == 0;
        }
    }
    return phone ? 0.04f : 0.02f;
}

// ROTATE and EXAMINE turn the offset straight into angles, and the mode with panDrag follows the
// pointer. The modes that reach the end treat the offset as a joystick deflection. Some modes
// accept the drag without moving anything.
bool CNavigationInput::onDrag(float dx, float dy, bool firstStep)
{
    if (!enabled)
        return false;
    afterViewpointChange();
    const int32_t mode = navigation_.effectiveMode;
    switch (mode) {
    case CNavigation::kModeRotate: {
        const float k = rotateFactor();
        const float s = navigation_.auxSpeedB;
        // With k = 0.02, s = 1 and an offset of (20, 5), yaw is -0.4 and pitch 0.1; the damping
        // below cuts pitch to 0.1 * 0.1 / 0.4 = 0.025. A nearly straight drag thus turns about
        // nearly one axis.
        float yaw = -(dx * k * s);
        float pitch = dy * k * s;
        // The smaller axis is damped by the ratio of the two.
        if (std::fabs(pitch) > std::fabs(yaw))
            yaw = yaw * std::fabs(yaw) / std::fabs(pitch);
        else if (yaw != 0.0f)
            pitch = pitch * std::fabs(pitch) / std::fabs(yaw);
        // Inverts yaw only, after the damping, so the balance between the axes is unaffected.
        if (invertRotate)
            yaw = -yaw;
        navigation_.addTurnDelta(yaw, pitch);
        return true;
    }
    case CNavigation::kModeExamine: {
        const float k = rotateFactor();
        const float s = navigation_.auxSpeedB;
        navigation_.addOrbitDelta(-(dx * k * s), -(dy * k * s));
        return true;
    }
    case CNavigation::kModeMove:
        // The default handler passes the pointer's normalised position here: the grabbed point follows it.
        if (navigation_.translationSpeed != 0.0f)
            navigation_.panDrag(dx, dy);
        return true;
    case 0: case 7: case 9: case 13: case 14: case 15: case 18: case 19:
        return true;
    default:
        if (mode > 23)
            return true;
        break;
    }
    const float h = joystick(dx);
    const float v = joystick(dy);
    if (h == 0.0f && v == 0.0f)
        return false;
    // The direction is latched when a drag first leaves the dead zone: 1 if that happens on its
    // first step, otherwise -1. It stays until setAlternate clears it, and it selects the layout
    // of the alternate WALK mode.
    if (dragDirection == 0) {
        dragDirection = firstStep ? 1 : -1;
        navigation_.setDragDirection(dragDirection);
    }
    // Scales the joystick range of -1000 to 1000 down to the -1 to 1 that mapDragAxes expects.
    mapDragAxes(h * 0.001f, v * 0.001f);
    return true;
}

// Sets the slot 0 inputs for the effective mode. It tests enabled again because it can also be
// called directly, without passing through onDrag.
void CNavigationInput::mapDragAxes(float h, float v)
{
    if (!enabled)
        return;
    CNavigation& n = navigation_;
    const float t = n.translationSpeed;
    const float r = n.rotationSpeed;
    // Moving along the view does not change the size of a parallel projection, so without
    // perspective the window is zoomed instead.
    const auto forward = [&] {
        if (!isPerspective(n))
            n.addZoomDelta(n.auxSpeedA * v);
        else
            n.setMoveInput(0.0f, 0.0f, -(t * v), 0);
    };
    const auto walk = [&] {
        forward();
        n.setRotateInput(-(r * h), 0.0f, 0.0f, 0);
    };
    // Pitch runs at a third of the yaw rate and with its own sign: r = 1 and v = 0.6 give -0.2.
    const auto pan = [&] { n.setRotateInput(-(r * h), r * v * -kThird, 0.0f, 0); };
    switch (n.effectiveMode) {
    case CNavigation::kModeWalk:
    case CNavigation::kModeFly:
        walk();
        break;
    case CNavigation::kModeSlide:
    case CNavigation::kModeSlide2D:
        n.setMoveInput(t * h, -(t * v), 0.0f, 0);
        break;
    case CNavigation::kModeRotate:
        n.setMoveInput(0.0f, 0.0f, -(t * v), 0);
        break;
    case CNavigation::kModeExamine:
        n.setMoveInput(-(n.auxSpeedB * h), -(n.auxSpeedB * v), 0.0f, 0);
        break;
    case CNavigation::kModePan:
        pan();
        break;
    case CNavigation::kModeFollow:
    case CNavigation::kModeBeamTo:
        // The base mode decides here, not the effective one: BEAMTO with gravity walks, and the
        // other combinations only turn the view.
        if (n.mode == CNavigation::kModeBeamTo && n.gravity)
            walk();
        else
            pan();
        break;
    case CNavigation::kModeWalkAlternate:
        if (n.mode != CNavigation::kModeWalk)
            break;
        // The latched direction picks the layout: -1 strafes and advances, 1 only looks around,
        // and 0 strafes while pitching. Each branch writes both move and rotate inputs, zeros
        // included, so nothing remains from the layout used before.
        if (dragDirection == -1) {
            n.setMoveInput(t * h * 0.5f, 0.0f, -(t * v), 0);
            n.setRotateInput(0.0f, 0.0f, 0.0f, 0);
        } else if (dragDirection == 1) {
            n.setMoveInput(0.0f, 0.0f, 0.0f, 0);
            n.setRotateInput(-(r * h), r * v * -kThird, 0.0f, 0);
        } else {
            n.setMoveInput(t * h, 0.0f, 0.0f, 0);
            n.setRotateInput(0.0f, r * v * -kThird, 0.0f, 0);
        }
        break;
    case CNavigation::kModeZoom:
        forward();
        break;
    default:
        break;
    }
}

void CNavigationInput::zoomStep(float notches, float e)
{
    if (!isPerspective(navigation_))
        navigation_.addZoomDelta(navigation_.auxSpeedA * notches);
    else
        navigation_.addMoveDelta(0.0f, 0.0f, navigation_.translationSpeed * e);
}

// Moves towards or away from the point under the pointer by a share of its distance, so steps
// shrink near the object. If nothing is hit, the centre of the world box stands in; with an empty
// box nothing happens.
void CNavigationInput::zoomTowardPointer(float notches, float x, float y)
{
    GCamera* camera = navigation_.camera;
    if (camera == nullptr)
        return;
    camera->updateMatrices();
    Point3<float> hit{};
    const bool picked = navigation_.host != nullptr && navigation_.host->pickPoint(x, y, hit);
    if (!picked) {
        if (camera->worldBox.isEmpty())
            return;
        hit = (camera->worldBox.minimum + camera->worldBox.maximum) * 0.5f;
    }
    const float distance = (hit - camera->eye).length();
    // At a distance of 50, one notch forward moves 4 and one notch back moves 10.
    const float step = distance * 0.1f * notches * (notches > 0.0f ? 0.8f : 2.0f);
    Point3<float> nearPoint{};
    Point3<float> farPoint{};
    camera->unprojectPoint(x, y, nearPoint, farPoint);
    const Point3<float> ray = farPoint - nearPoint;
    const float rayLength = ray.length();
    Point3<float> view = camera->target - camera->eye;
    const float viewLength = view.length();
    Point3<float> side = camera->getSideVector();
    const float sideLength = side.length();
    // The negated comparisons also reject NaN, so neither the divisions below nor the delta can
    // receive an invalid length.
    if (!(rayLength > 0.0f) || !(viewLength > 0.0f) || !(sideLength > 0.0f) || !std::isfinite(step))
        return;
    const Point3<float> direction = ray * (1.0f / rayLength);
    view = view * (1.0f / viewLength);
    side = side * (1.0f / sideLength);
    const Point3<float> up = side.cross(view);
    // In the camera's frame: x to the side, y up, z along the view.
    navigation_.addMoveDelta(direction.dot(side) * step, direction.dot(up) * step, direction.dot(view) * step);
}

// An effective BEAMTO takes precedence; otherwise the selected mode chooses the action, while the
// effective mode only refines it.
void CNavigationInput::onWheel(float delta, int32_t selectedMode, float x, float y)
{
    if (!enabled)
        return;
    afterViewpointChange();
    CNavigation& n = navigation_;
    // One notch of 120 gives notches = 1 and e = 0.07. The first drives zooming and speed, the
    // second moves and angles.
    const float notches = delta * 0.008333334f;
    const float e = notches * 0.07f;
    if (n.effectiveMode == CNavigation::kModeBeamTo) {
        if (n.gravity)
            n.addRotateDelta(0.0f, -e);
        else
            zoomStep(notches, e);
        return;
    }
    switch (selectedMode) {
    case 1: case 2: case 8: case 9: case 10: case 13: case 14: case 15: case 16: case 18: case 19: case 20:
    case 21:
        n.addRotateDelta(0.0f, -e);
        break;
    case 3: case 11: case 17:
        if (n.effectiveMode == CNavigation::kModeWalk)
            n.addRotateDelta(0.0f, -e);
        else
            zoomStep(notches, e);
        break;
    case 4: case 5:
        if (!isPerspective(n))
            n.addZoomDelta(-(n.auxSpeedA * notches));
        else if (n.effectiveMode == CNavigation::kModeMove)
            n.addMoveDelta(0.0f, 0.0f, -(n.translationSpeed * e));
        else
            zoomTowardPointer(notches, x, y);
        break;
    case 6:
        zoomStep(notches, e);
        break;
    case 7:
        // The stored GAME velocity excludes the speed factor, so after the factor changes the same
        // velocity is sent again. The new speed takes effect without waiting for a key event.
        if (n.isMoving()) {
            n.scaleSpeedFactor(notches);
            n.setMoveInput(gameMoveX * n.userSpeedFactor, 0.0f, gameMoveZ * n.userSpeedFactor, slot);
        }
        break;
    case 12:
        if (n.gravity)
            n.addRotateDelta(0.0f, -e);
        else
            zoomStep(notches, e);
        break;
    case 22: case 23:
        // Converts the angle from radians to degrees; one notch changes the altitude by about
        // -4.01.
        n.addAltitudeDelta(static_cast<double>(-e) * 57.29577951308232);
        break;
    default:
        break;
    }
}

// Writes the inputs of its own slot from the current axes. An axis at 0 writes zero, so calling
// this on key release is what stops the motion.
void CNavigationInput::onKeyAxes(int32_t keyX, int32_t keyY, int32_t keyStrafe, int32_t keyAdvance)
{
    afterViewpointChange();
    CNavigation& n = navigation_;
    const float kx = static_cast<float>(keyX);
    const float ky = static_cast<float>(keyY);
    const float ks = static_cast<float>(keyStrafe);
    const float ka = static_cast<float>(keyAdvance);
    const float t = n.translationSpeed;
    const float r = n.rotationSpeed;
    const auto follow = [&] { n.setRotateInput(-(r * kx), r * ky * -0.5f, 0.0f, slot); };
    // Alt switches the same two keys from strafing to looking. The group not in use is set to
    // zero, otherwise its last value would keep acting after the switch.
    const auto alternateWalk = [&] {
        if (n.host == nullptr || !n.host->isAltDown()) {
            n.setMoveInput(t * kx, -(t * ky), 0.0f, slot);
            n.setRotateInput(0.0f, 0.0f, 0.0f, slot);
        } else {
            n.setMoveInput(0.0f, 0.0f, 0.0f, slot);
            n.setRotateInput(-(r * kx) * 1.5f, r * ky * -0.5f, 0.0f, slot);
        }
    };
    switch (n.effectiveMode) {
    case CNavigation::kModeWalk:
        n.setRotateInput(r * kx * -1.5f, -(r * ka), 0.0f, slot);
        n.setMoveInput(t * ks * 1.75f, 0.0f, -(t * ky) * 1.75f, slot);
        break;
    case CNavigation::kModeFly:
        n.setRotateInput(r * kx * -1.5f, 0.0f, 0.0f, slot);
        n.setMoveInput(t * ks * 1.75f, -(t * ka) * 1.75f, -(t * ky) * 1.75f, slot);
        break;
    case CNavigation::kModeSlide:
        // SLIDE can stand in for several base modes. Under EXAMINE both signs are reversed
        // compared with the plain slide, so the camera goes the opposite way and the scene appears
        // to follow the keys.
        if (n.mode == CNavigation::kModeExamine)
            n.setMoveInput(-(t * kx), t * ky, 0.0f, slot);
        else if (n.mode == CNavigation::kModeFly)
            alternateWalk();
        else
            n.setMoveInput(t * kx, -(t * ky), 0.0f, slot);
        break;
    case CNavigation::kModeRotate:
    case CNavigation::kModeZoom:
        n.setMoveInput(0.0f, 0.0f, -(t * ky), slot);
        break;
    case CNavigation::kModeExamine:
        n.setOrbitInput(n.auxSpeedB * kx * -4.0f, n.auxSpeedB * ky * -4.0f, slot);
        n.setMoveInput(-(t * ks), t * ka, 0.0f, slot);
        break;
    case CNavigation::kModePan:
        n.setRotateInput(-(r * kx), r * ky * -0.5f, 0.0f, slot);
        n.setMoveInput(t * ks * 1.75f, -(t * ka) * 1.75f, 0.0f, slot);
        break;
    case CNavigation::kModeGame:
        // Stored before the user factor is applied, so that the wheel can rescale it: strafe 1
        // with t = 2 stores 3.3, and a factor of 2 sends 6.6.
        gameMoveX = ks * 1.65f * t;
        gameMoveZ = -ka * 1.65f * t;
        n.setRotateInput(-(r * kx), r * ky * -0.5f, 0.0f, slot);
        n.setMoveInput(gameMoveX * n.userSpeedFactor, 0.0f, gameMoveZ * n.userSpeedFactor, slot);
        break;
    case CNavigation::kModeFollow:
        follow();
        break;
    case CNavigation::kModeMove:
        n.setMoveInput(-(t * kx), t * ky, 0.0f, slot);
        break;
    case CNavigation::kModeWalkAlternate:
        alternateWalk();
        break;
    case CNavigation::kModeBeamTo:
        if (n.mode == CNavigation::kModeBeamTo && n.gravity) {
            n.setMoveInput(0.0f, 0.0f, -(t * ky), slot);
            n.setRotateInput(-(r * kx), 0.0f, 0.0f, slot);
        } else {
            follow();
        }
        break;
    case CNavigation::kModeSlide2D:
        n.setMoveInput(t * kx, -(t * ky), 0.0f, slot);
        break;
    default:
        break;
    }
}

// Forgets the latched drag direction so that the next drag chooses its layout afresh. GAME keeps
// it.
void CNavigationInput::setAlternate(bool on)
{
    if (navigation_.effectiveMode != CNavigation::kModeGame)
        dragDirection = 0;
    navigation_.setAlternateMode(on);
}

// Starts a mouse look: picking is suppressed until endGameLook, which must follow to restore it.
// The stored velocity is cleared so the wheel cannot resend an old one before the next key event.
void CNavigationInput::beginGameLook()
{
    navigation_.setNavigating(true);
    navigation_.pickSuppressed = true;
    gameMoveX = 0.0f;
    gameMoveZ = 0.0f;
}

void CNavigationInput::endGameLook(double /*time*/)
{
    navigation_.pickSuppressed = false;
    navigation_.setNavigating(false);
    gameMoveX = 0.0f;
    gameMoveZ = 0.0f;
}

// Adds a one-shot turn, with pitch at half the strength of yaw: (0.1, 0.1) becomes (-0.1, -0.05).
void CNavigationInput::rampLook(double /*time*/, float fx, float fy)
{
    navigation_.addRotateDelta(-fx, fy * -0.5f);
}
