#pragma once

// The browser as the viewpoint binding's host: time, world, cameras and the notifications the binding
// gives, answered from the browser's members; bound nodes apply themselves through it. It is also what the
// navigation nodes drive: the browser's navigation values and its navigation controller. Parts the browser
// does not have yet (a host site, viewpoint animation) answer as a browser without them would.

#include "base/BBox.h"
#include "core/GBindingHost.h"
#include "vrml/GvNavigationServices.h"

class GPlayer;

class GPlayerBindingHost final : public GBindingHost, public GvNavigationServices {
public:
    explicit GPlayerBindingHost(GPlayer& player) : player_(player) {}
    GPlayerBindingHost(const GPlayerBindingHost&) = delete;
    GPlayerBindingHost& operator=(const GPlayerBindingHost&) = delete;

    double browserTime() const override;
    void requestRedraw() override;
    GvScene* scene() const override;
    GvSceneInfo* sceneInfo(bool build) override;
    bool findPath(GvNode& node, GvPath& path) override;
    bool freshWorld() const override;
    GCamera& navigationCamera() override;
    GCamera& camera() override;
    const BBox& worldBox() const override;
    bool projectsToGLClipSpace() const override;
    float visibilityFactor() const override;
    bool viewpointAnimation() const override;
    void siteStatusText(const GString&) override {}
    void siteViewChanging() override {}
    void clearPointTarget() override {}
    void navigationViewpointChanged() override {}
    void setNavigationRotationCenter(bool set, const Point3<float>& center) override;
    void setCameraNodeDrives(bool) override {}
    void applyBindable(Kind kind, GvNode& node) override;
    void applyViewpoint(GvNode& node, GCamera& camera, const BBox& worldBox, float nearDistance,
                        float farDistance) override;
    void fogOff() override;
    void resetBackgroundState() override;
    int32_t animateToViewpoint(GvNode& node, const GvPath* path, const Matrix* matrix, bool tour) override;
    void setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags) override;
    void setAnimatingCamera(bool animating) override;
    GvNode* createViewpointNode(bool viewVolume) override;
    void clearWorldNodes() override;

    // GvNavigationServices.
    void setGravityDirection(const Point3<float>& direction) override;
    void setVisibilityLimit(float limit) override;
    float getCollisionDistance() const override;
    void setCollisionDistance(float distance) override;
    void setAvatarHeight(float height) override;
    void setStepHeight(float height) override;
    void setAvatarNearDistance(float distance) override;
    void setNavigationSpeed(float speed) override;
    bool getHeadlight() const override;
    void setHeadlight(bool on) override;
    void scaleNavigationInfo() override;
    void setMainCameraCenter(const Point3<float>& center) override;
    GCamera* getControllerCamera() override;
    bool isControllerLocked() const override;
    void setRotationCenterFlag(bool set) override;
    void setRotationCenter(const Point3<float>& center) override;
    Point3<float> getRotationCenter() const override;
    void pickRotationCenter() override;
    void setNavigationType(const GString& type) override;
    bool isEveryModeAllowed() const override;
    void setEveryModeAllowed(bool allowed) override;
    void setCollision(bool on) override;
    void setGravity(bool on) override;
    void setGroundDetection(bool on) override;
    void setMoveInput(float x, float y, float z, int32_t slot) override;
    void setRotateInput(float yaw, float pitch, float roll, int32_t slot) override;
    void setOrbitInput(float phi, float omega, int32_t slot) override;
    void setOrientation(const Rotation& orientation) override;
    void straighten() override;
    void setThirdPersonView(const Point3<float>& offset) override;
    void animateMoveTo(const Point3<float>& point, double duration) override;
    void animateOrientTo(const Point3<float>& point, double duration) override;
    int32_t acquireMotionSlot() override;
    void releaseMotionSlot(int32_t slot) override;
    bool setSlotChannels(int32_t slot, const std::vector<GString>& names, const std::vector<float>& values) override;
    bool addSlotDeltas(int32_t slot, const std::vector<GString>& names, const std::vector<double>& values) override;
    void setScriptAltMode(bool on) override;

private:
    GPlayer& player_;
};
