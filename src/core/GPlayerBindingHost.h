#pragma once

// The browser as the viewpoint binding's host: time, world, cameras and the notifications the binding
// gives, answered from the browser's members. Parts the browser does not have yet (a host site, viewpoint
// animation, nodes that apply themselves) answer as a browser without them would.

#include "base/BBox.h"
#include "core/GBindingHost.h"

class GPlayer;

class GPlayerBindingHost final : public GBindingHost {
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
    const BBox& worldBox() const override { return worldBox_; }
    int32_t deviceKind() const override;
    float visibilityFactor() const override;
    bool viewpointAnimation() const override;
    void siteStatusText(const GString&) override {}
    void siteViewChanging() override {}
    void clearPointTarget() override {}
    void navigationViewpointChanged() override {}
    void setNavigationRotationCenter(bool set, const Point3<float>& center) override;
    void setCameraNodeDrives(bool) override {}
    void applyBindable(Kind, GvNode&) override {}
    void applyViewpoint(GvNode&, GCamera&, const BBox&, float, float) override {}
    void fogOff() override;
    void resetBackgroundState() override {}
    int32_t animateToViewpoint(GvNode& node, const GvPath* path, const Matrix* matrix, bool tour) override;
    void setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags) override;
    void setAnimatingCamera(bool animating) override;
    GvNode* createViewpointNode(bool viewVolume) override;
    void clearWorldNodes() override;

private:
    GPlayer& player_;
    // The world box stays empty until the browser computes one.
    BBox worldBox_;
};
