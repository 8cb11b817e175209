#pragma once

// What the binding of viewpoints and the other bindable nodes asks of the browser that owns it: time,
// the world and its scene information, the cameras, the navigation controller, the host's notifications,
// the bound nodes applying themselves, and the view animation. The browser implements it; tests hand a
// recording implementation.

#include <cstdint>

#include "base/GPoint.h"
#include "base/GString.h"
#include "base/Rotation.h"
#include "traversal/GvSceneInfoNode.h"

class BBox;
class GCamera;
class GvNode;
class GvPath;
class GvScene;
class GvSceneInfo;
class Matrix;

class GBindingHost {
public:
    using Kind = GvSceneInfoNode::Kind;

    // Bits of setViewpointPose.
    static constexpr int32_t kPoseAnimate = 1;
    static constexpr int32_t kPoseUnbindFirst = 2;

    virtual double browserTime() const = 0;
    virtual void requestRedraw() = 0;

    // The world; null without one.
    virtual GvScene* scene() const = 0;
    // The world's scene information, built first when build is set and it is missing; may be null.
    virtual GvSceneInfo* sceneInfo(bool build) = 0;
    // The node's path in the world (find-node traversal with the main camera); false when not found.
    virtual bool findPath(GvNode& node, GvPath& path) = 0;
    // Set from a world change until its first frame is rendered.
    virtual bool freshWorld() const = 0;

    // The camera navigation moves (in the bound viewpoint's frame) and the world-space camera.
    virtual GCamera& navigationCamera() = 0;
    virtual GCamera& camera() = 0;
    virtual const BBox& worldBox() const = 0;
    // Whether the render state's projections map depth as OpenGL's; false without one.
    virtual bool projectsToGLClipSpace() const = 0;
    virtual float visibilityFactor() const = 0;
    // The option "viewpointAnimation".
    virtual bool viewpointAnimation() const = 0;

    // The host interface's notifications; without a host interface nothing happens.
    virtual void siteStatusText(const GString& text) = 0;
    virtual void siteViewChanging() = 0;

    // Navigation controller: drop the hit held for point-based moves; the viewpoint changed; the rotation
    // centre (set or cleared); whether a Camera node drives the view (off also resets the motion inputs).
    virtual void clearPointTarget() = 0;
    virtual void navigationViewpointChanged() = 0;
    virtual void setNavigationRotationCenter(bool set, const Point3<float>& center) = 0;
    virtual void setCameraNodeDrives(bool drives) = 0;

    // A newly bound navigation info, fog, background or Camera node applies itself to the browser.
    virtual void applyBindable(Kind kind, GvNode& node) = 0;
    // A viewpoint node places the camera; near or far at or below 0 let the node choose.
    virtual void applyViewpoint(GvNode& node, GCamera& camera, const BBox& worldBox, float nearDistance,
                                float farDistance) = 0;
    // Fog off on the render state when it is on; the current background state cleared.
    virtual void fogOff() = 0;
    virtual void resetBackgroundState() = 0;

    // View animation: the animated move to the node along its path, else with the matrix (either may be
    // null), with the tour's duration when tour is set; the animation's answer.
    virtual int32_t animateToViewpoint(GvNode& node, const GvPath* path, const Matrix* matrix, bool tour) = 0;
    // Places the camera (kPose bits).
    virtual void setViewpointPose(const Point3<float>& position, const Rotation& orientation, int32_t flags) = 0;
    // The Browser output "isAnimatingCamera", with an event.
    virtual void setAnimatingCamera(bool animating) = 0;

    // A new Viewpoint node, or ViewVolume node; null when the kind cannot be made.
    virtual GvNode* createViewpointNode(bool viewVolume) = 0;
    // Forgets the world's nodes held outside the bindings: pending scripts, the touch, visibility and zone
    // sensor lists, the further per-world lists, the collaboration node and the current pick.
    virtual void clearWorldNodes() = 0;

protected:
    ~GBindingHost() = default;
};
