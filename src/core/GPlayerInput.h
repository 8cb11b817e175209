#pragma once

// The browser's side of its input chain: the dispatcher's host (normalised points, hit status, picks, the
// session's own pointer), the sensor handlers' host, the default handler's navigation driver and the device
// handler's host, all over the browser, its navigation controller and its navigation input mapper. The
// browser makes one for its own chain.

#include <cstdint>

#include "navigation/CNavigationInput.h"
#include "navigation/CSessionPointer.h"
#include "navigation/IDeviceHost.h"
#include "navigation/IInputHost.h"
#include "navigation/INavigationDriver.h"
#include "navigation/ISensorHost.h"

class GPlayer;
class GPlayerHostNotify;

class GPlayerInput final : public ISensorHost, public INavigationDriver, public IDeviceHost {
public:
    explicit GPlayerInput(GPlayer& player);
    ~GPlayerInput() = default;
    GPlayerInput(const GPlayerInput&) = delete;
    GPlayerInput& operator=(const GPlayerInput&) = delete;

    Point3<float> windowToNormalized(const Point3<float>& window) override;
    uint32_t hitStatus() override;
    void pickAt(const Point3<float>& normalized, int32_t purpose) override;
    void setRedraw() override;
    Point3<float> followPointer(const Point3<float>& window) override;
    bool pointerPosition(Point3<float>& window) override;
    bool placePointer(const Point3<float>& window) override;
    bool clientSize(int32_t& width, int32_t& height) override;
    Point3<float> normalizedToWindow(const Point3<float>& normalized) override;
    // The page's view is the session's only view and the page's input is its input.
    bool hasFocus() override { return true; }
    double currentTime() override;
    bool isFullScreen() override;
    void setFullScreen(bool on) override;
    void toggleUserInterface() override;

    uint32_t pickSensors(const Point3<float>& normalized, int32_t purpose, uint32_t modifiers,
                         GSensorHandlerList* handlers) override;
    GCamera* activeCamera() override;
    void pickRay(const Point3<float>& normalized, Point3<float>& from, Point3<float>& to) override;
    const GRayHit* currentHit() override;
    double browserTime() override;
    int32_t navigationMode() const override;
    bool navigationMoving() const override;
    bool beamToHeld() const override;
    void endNavigationDrag() override;
    // The Anchor of the last pick, and following it through the player control (nothing without one).
    GvNode* currentAnchor() override;
    void activateAnchor(GvNode& anchor) override;

    int32_t selectedMode() const override;
    int32_t currentMode() const override;
    bool inputLocked() const override;
    bool modeChangeAllowed() const override;
    bool beamToArmed() const override;
    bool recenterMouseOnUp() const override;
    bool fixedRotationCenter() const override;
    bool viewUpsideDown() const override;
    bool isGeoMode() const override;
    bool rotationCenterOnView(Point3<float>& normalized) override;
    void anchorPanAtRotationCenter() override;
    void setNavigating(bool on) override;
    void setPickSuppressed(bool on) override;
    void resetMotion() override;
    void pickRotationCenter(const Point3<float>& normalized) override;

    // IDeviceHost.
    GvSceneInfo* currentSceneInfo() override;
    GvSFNode* eventOutput() override;
    uint32_t eventMask() override;
    Point3<float> toNormalized(const Point3<float>& window) override { return windowToNormalized(window); }
    double now() override { return currentTime(); }
    bool modeSwitchingAllowed() override;
    bool hostF7Command() override;
    bool toggleCollisionDetection() override;
    bool toggleGroundDetection() override;
    bool toggleCoordinateDisplay() override;
    void copyViewpoint() override;
    void toggleFullScreen() override;
    // The matrix routines are the process's, shared by every session: one session's key does not switch
    // them, and the state that stands is answered.
    bool toggleSimdMatrixRoutines() override;
    bool toggleOcclusionCulling() override;
    bool toggleFrustumCulling() override;
    void hostMessage(const wchar_t* text) override;
    void setPanAnchorByPick(const Point3<float>& normalized) override;
    void pickUnderCursor(const Point3<float>& normalized) override;
    void setDragDirection(int32_t direction) override;
    void updateCursor() override;
    void setFastMode(bool on) override;
    void setBeamToArmed(bool on) override;
    void setMode(int32_t mode, bool report) override;
    void onKeyAxes(int32_t x, int32_t y, int32_t strafe, int32_t advance) override;
    void renewFollowTarget() override;
    void reportWarning(const wchar_t* text) override;
    bool stopViewpointAnimation() override;
    bool goToFirstViewpoint() override;
    void startDefaultViewTransition() override;
    void publishNavigating(bool on) override;
    void onDrag(const Point2d<float>& axes, bool first) override;
    void onWheel(int16_t delta, int32_t mode, const Point3<float>& normalized) override;
    void setAlternate(bool on) override;
    void setRotateInverted(bool on) override;
    void beginGameLook() override;
    void endGameLook(double time) override;
    void rampLook(double time, float fx, float fy) override;

    // The browser's navigation input mapper.
    CNavigationInput& input();
    // The host notification object; none is attached in this system (not owned).
    void setHostNotifier(GPlayerHostNotify* notifier) { hostNotifier_ = notifier; }

private:
    GPlayer& player_;
    CSessionPointer pointer_;
    GPlayerHostNotify* hostNotifier_ = nullptr;
};
