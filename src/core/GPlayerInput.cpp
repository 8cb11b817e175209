#include "core/GPlayerInput.h"

#include <algorithm>
#include <cmath>

#include "base/Matrix.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "core/GPlayerHostNotify.h"
#include "core/GPlayerOptions.h"
#include "core/GPlayerView.h"
#include "core/GViewpointBinding.h"
#include "core/GWorldServices.h"
#include "io/GReporter.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationInput.h"
#include "traversal/GCamera.h"

namespace {

// The view a world without viewpoints starts from, and how long Escape takes to get there.
constexpr Point3<float> kDefaultEye{0.0f, 0.0f, 10.0f};

}  // namespace

GPlayerInput::GPlayerInput(GPlayer& player) : player_(player) {}

CNavigationInput& GPlayerInput::input()
{
    return player_.navigationInput();
}

Point3<float> GPlayerInput::windowToNormalized(const Point3<float>& window)
{
    Point3<float> normalized{};
    player_.windowToNormalized(window, normalized);
    return normalized;
}

uint32_t GPlayerInput::hitStatus()
{
    return player_.picker().lastHit() != nullptr ? 1u : 0u;
}

void GPlayerInput::pickAt(const Point3<float>& normalized, int32_t purpose)
{
    // A navigation drag or mouse-look suppresses the pick.
    if (player_.navigation().pickSuppressed)
        return;
    player_.pickAtPoint(normalized.x, normalized.y, purpose);
}

Point3<float> GPlayerInput::followPointer(const Point3<float>& window)
{
    // The session's pointer parts from the page's only while navigation holds it (a drag or mouse-look) or
    // the cursor is forced (a MouseSensor centring it); otherwise picks would land away from where the page
    // shows its pointer.
    const GPlayerControl* control = player_.picker().playerControl();
    if (!player_.navigation().pickSuppressed && (control == nullptr || !control->isCursorForced()))
        pointer_.release();
    return pointer_.follow(window);
}

bool GPlayerInput::pointerPosition(Point3<float>& window)
{
    window = pointer_.position();
    return pointer_.known();
}

bool GPlayerInput::placePointer(const Point3<float>& window)
{
    pointer_.place(window);
    return true;
}

bool GPlayerInput::clientSize(int32_t& width, int32_t& height)
{
    width = std::max(1, player_.windowWidth());
    height = std::max(1, player_.windowHeight());
    return true;
}

Point3<float> GPlayerInput::normalizedToWindow(const Point3<float>& normalized)
{
    Point3<float> window{};
    player_.normalizedToWindow(normalized, window);
    return window;
}

double GPlayerInput::currentTime()
{
    return player_.getTime();
}

bool GPlayerInput::isFullScreen()
{
    return player_.options().fullScreen;
}

void GPlayerInput::setFullScreen(bool on)
{
    player_.setWindowPlacement(on);
}

void GPlayerInput::toggleUserInterface()
{
    player_.worldServices().showUserInterface(2);
}

void GPlayerInput::setRedraw()
{
    player_.setRedraw();
}

int32_t GPlayerInput::selectedMode() const
{
    return player_.navigation().mode;
}

int32_t GPlayerInput::currentMode() const
{
    return player_.navigation().effectiveMode;
}

bool GPlayerInput::inputLocked() const
{
    return player_.navigation().modeLocked;
}

bool GPlayerInput::modeChangeAllowed() const
{
    return player_.navigation().modeChangeAllowed;
}

bool GPlayerInput::fixedRotationCenter() const
{
    return player_.navigation().centerExplicit;
}

bool GPlayerInput::viewUpsideDown() const
{
    const GCamera* camera = player_.navigation().camera;
    return camera != nullptr && camera->up.y < 0.0f;
}

bool GPlayerInput::isGeoMode() const
{
    const int32_t mode = player_.navigation().mode;
    return mode >= CNavigation::kModeGeoExamine && mode <= CNavigation::kModeGeoWalkAlternate;
}

bool GPlayerInput::rotationCenterOnView(Point3<float>& normalized)
{
    if (player_.navigation().world == nullptr)
        return false;
    normalized = player_.navigation().getRotationCenterOnScreen();
    return std::isfinite(normalized.x) && std::isfinite(normalized.y);
}

void GPlayerInput::anchorPanAtRotationCenter()
{
    player_.navigation().setPanAnchor(player_.navigation().rotationCenter);
}

bool GPlayerInput::beamToArmed() const
{
    return player_.navigation().beamToArmed;
}

bool GPlayerInput::recenterMouseOnUp() const
{
    return player_.navigation().recenterMouseOnUp;
}

void GPlayerInput::setNavigating(bool on)
{
    player_.navigation().setNavigating(on);
    player_.isNavigating.setValue(on);
}

void GPlayerInput::setPickSuppressed(bool on)
{
    player_.navigation().pickSuppressed = on;
}

void GPlayerInput::setDragDirection(int32_t direction)
{
    input().dragDirection = direction;
    player_.navigation().setDragDirection(direction);
}

void GPlayerInput::updateCursor()
{
    player_.navigation().updateCursor();
}

void GPlayerInput::setAlternate(bool on)
{
    input().setAlternate(on);
}

void GPlayerInput::setRotateInverted(bool on)
{
    input().invertRotate = on;
}

void GPlayerInput::resetMotion()
{
    player_.navigation().resetMotion();
}

void GPlayerInput::pickRotationCenter(const Point3<float>& normalized)
{
    player_.navigation().pickRotationCenter(normalized.x, normalized.y);
}

void GPlayerInput::setPanAnchorByPick(const Point3<float>& normalized)
{
    player_.navigation().setPanAnchorByPick(normalized.x, normalized.y);
}

void GPlayerInput::onDrag(const Point2d<float>& axes, bool first)
{
    input().onDrag(axes.x, axes.y, first);
    player_.setRedraw();
}

void GPlayerInput::onWheel(int16_t delta, int32_t mode, const Point3<float>& normalized)
{
    input().onWheel(static_cast<float>(delta), mode, normalized.x, normalized.y);
    player_.setRedraw();
}

void GPlayerInput::setFastMode(bool on)
{
    player_.navigation().fastMode = on;
}

void GPlayerInput::setBeamToArmed(bool on)
{
    player_.navigation().beamToArmed = on;
}

void GPlayerInput::setMode(int32_t mode, bool report)
{
    player_.navigation().setMode(mode, report);
}

void GPlayerInput::onKeyAxes(int32_t x, int32_t y, int32_t strafe, int32_t advance)
{
    // A disabled mapper takes no key axes.
    if (!input().enabled)
        return;
    input().onKeyAxes(x, y, strafe, advance);
    player_.setRedraw();
}

void GPlayerInput::renewFollowTarget()
{
    player_.navigation().followTargetPending = true;
}

void GPlayerInput::reportWarning(const wchar_t* text)
{
    ::reportWarning(player_.getReporter(), L"%ls", text);
}

bool GPlayerInput::stopViewpointAnimation()
{
    CNavigation& n = player_.navigation();
    const bool transition = player_.view().stopViewpointAnimation();
    const bool running = n.animations[0].active || n.animations[1].active || n.moveToRequested ||
                         n.orientToRequested;
    if (!running)
        return transition;
    for (CNavigation::Animation& animation : n.animations)
        animation.active = false;
    n.moveToRequested = false;
    n.orientToRequested = false;
    n.animationRunning = false;
    n.beaming = false;
    player_.isAnimatingCamera.setValue(false);
    return true;
}

bool GPlayerInput::goToFirstViewpoint()
{
    return player_.binding().bindFirstViewpoint() != 0;
}

void GPlayerInput::startDefaultViewTransition()
{
    GCamera standard = player_.getWorldCamera();
    standard.setEyeTargetUp(kDefaultEye, {}, {0.0f, 1.0f, 0.0f}, standard.fitMode, standard.getFieldOfView());
    player_.view().animateToCamera(standard, -1.0);
}

void GPlayerInput::publishNavigating(bool on)
{
    player_.isNavigating.setValue(on);
}

void GPlayerInput::beginGameLook()
{
    input().beginGameLook();
}

void GPlayerInput::endGameLook(double time)
{
    input().endGameLook(time);
}

void GPlayerInput::rampLook(double time, float fx, float fy)
{
    input().rampLook(time, fx, fy);
    player_.setRedraw();
}

void GPlayerInput::pickUnderCursor(const Point3<float>& normalized)
{
    player_.navigation().pickUnderCursor(normalized.x, normalized.y);
}

uint32_t GPlayerInput::pickSensors(const Point3<float>& normalized, int32_t purpose, uint32_t modifiers,
                                   GSensorHandlerList* handlers)
{
    return player_.pickAtPoint(normalized.x, normalized.y, purpose, modifiers, handlers);
}

GCamera* GPlayerInput::activeCamera()
{
    GCamera& camera = player_.getCamera();
    if (!camera.matricesValid)
        camera.updateMatrices();
    return &camera;
}

void GPlayerInput::pickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to)
{
    player_.getPickRay(normalized, from, to);
}

const GRayHit* GPlayerInput::currentHit()
{
    return player_.picker().lastHit();
}

double GPlayerInput::browserTime()
{
    return player_.getTime();
}

int32_t GPlayerInput::navigationMode() const
{
    return player_.navigation().effectiveMode;
}

bool GPlayerInput::navigationMoving() const
{
    return player_.navigation().isMoving();
}

bool GPlayerInput::beamToHeld() const
{
    return player_.navigation().beamToArmed;
}

GvNode* GPlayerInput::currentAnchor()
{
    return player_.picker().pendingAnchor();
}

void GPlayerInput::activateAnchor(GvNode& anchor)
{
    if (GPlayerControl* control = player_.picker().playerControl())
        control->activateAnchor(&anchor);
}

void GPlayerInput::endNavigationDrag()
{
    player_.navigation().pickSuppressed = false;
    setNavigating(false);
    player_.navigation().resetMotion();
}

GvSceneInfo* GPlayerInput::currentSceneInfo()
{
    return player_.getSceneInfo(false);
}

GvSFNode* GPlayerInput::eventOutput()
{
    return &player_.event;
}

uint32_t GPlayerInput::eventMask()
{
    return static_cast<uint32_t>(player_.eventMask.getValue());
}

bool GPlayerInput::modeSwitchingAllowed()
{
    return player_.navigation().modeChangeAllowed;
}

bool GPlayerInput::toggleCollisionDetection()
{
    player_.navigation().collisionDetection = !player_.navigation().collisionDetection;
    return player_.navigation().collisionDetection;
}

bool GPlayerInput::toggleGroundDetection()
{
    CNavigation& navigation = player_.navigation();
    navigation.groundDetection = !navigation.groundDetection;
    navigation.groundFollowing = navigation.groundDetection;
    navigation.onGround = false;
    return navigation.groundDetection;
}

bool GPlayerInput::hostF7Command()
{
    if (hostNotifier_ == nullptr)
        return false;
    hostNotifier_->runF7Command();
    return true;
}

void GPlayerInput::hostMessage(const wchar_t* text)
{
    if (hostNotifier_ != nullptr)
        hostNotifier_->showMessage(text, 0);
}

bool GPlayerInput::toggleCoordinateDisplay()
{
    player_.navigation().coordinateDisplay = !player_.navigation().coordinateDisplay;
    player_.setRedraw();
    return player_.navigation().coordinateDisplay;
}

void GPlayerInput::copyViewpoint()
{
    player_.navigation().copyViewpointToClipboard();
}

void GPlayerInput::toggleFullScreen()
{
    player_.setWindowPlacement(!player_.options().fullScreen);
    player_.setRedraw();
}

bool GPlayerInput::toggleSimdMatrixRoutines()
{
    bool& on = player_.options().vectorRoutines;
    on = !on;
    return on && simdMatrixRoutinesAvailable();
}

bool GPlayerInput::toggleOcclusionCulling()
{
    GPlayerOptions& options = player_.options();
    options.occlusionCulling = !options.occlusionCulling;
    player_.setRedraw();
    return options.occlusionCulling;
}

bool GPlayerInput::toggleFrustumCulling()
{
    GPlayerOptions& options = player_.options();
    options.viewCulling = !options.viewCulling;
    player_.setRedraw();
    return options.viewCulling;
}
