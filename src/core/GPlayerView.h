#pragma once

// The browser's view commands, view transitions and view fitting: the script view-command words, the
// animated moves between camera states (a direct interpolation, one through the animation Script around
// the rotation centre, or a fade), the automatic tour's hand-over, fitting the view to the world, a box or a
// node, and the side views of the player control.

#include <cstdint>
#include <memory>

#include "base/BBox.h"
#include "base/GPoint.h"
#include "base/GString.h"
#include "vrml/GvNode.h"
#include "vrml/GvPath.h"

class GCamera;
class GPlayer;
class GViewpointAnimation;
class GvScene;
class Matrix;
class ViewTransition;

class GPlayerView {
public:
    explicit GPlayerView(GPlayer& player);
    ~GPlayerView();
    GPlayerView(const GPlayerView&) = delete;
    GPlayerView& operator=(const GPlayerView&) = delete;

    // A command word with its two vectors, number and two texts; what applyViewCommand answers.
    int32_t viewCommand(const GString& word, const Point3<float>& a, const Point3<float>& b, float n,
                        const GString& t1, const GString& t2);
    // 0, or -1 for an unknown code, a refused camera command or a refused side operation; the stepping
    // operation's answer for the viewpoint steps.
    int32_t applyViewCommand(int32_t code, const Point3<float>& a, const Point3<float>& b, float n,
                             int32_t sideOrDirection, int32_t upCode);

    // Transitions in world coordinates from the navigation camera; each answers 1. A duration below 0 is
    // the option "viewpointAnimationDuration".
    int32_t animateToViewpoint(GvNode& node, const Matrix* matrix, double duration);
    int32_t animateToCamera(const GCamera& camera, double duration);
    // Follows the viewpoint while it moves along its path.
    int32_t animateAlongPath(GvNode& node, const GvPath& path, double duration);
    // Once per frame while a transition runs: 1 running, 2 ended (0 without one).
    int32_t stepViewpointAnimation();
    // Ends a transition and the tour; whether a transition was running.
    bool stopViewpointAnimation();
    bool isAnimating() const { return transition_ != nullptr; }
    const ViewTransition* transition() const { return transition_.get(); }
    // Created on first use, kept until release.
    GViewpointAnimation* getViewpointAnimation();

    // Fits the navigation camera to the world from the view type's side; false when the side and up axis
    // are refused. fitWorld false with the standard eye only places the standard eye.
    bool fitToView(bool useStandardEye, bool perspective, int32_t viewType, bool animate, int32_t upAxis,
                   bool keepDistance, bool keepRelative, bool fitWorld = false);
    // Fits to the box from the front, then orbits by angles.x and .y and rolls by .z; answers 0.
    int32_t fitCameraToBox(const BBox& box, const Point3<float>& angles, float zoom, const Matrix* matrix,
                           bool animate, double duration, double fieldOfView);
    // -1 for no node; otherwise as fitCameraToBox with the node's box.
    int32_t fitCameraToNode(GvNode* node, const Point3<float>& angles, float zoom, bool animate, double duration,
                            double fieldOfView);
    // The node's metadata asks to be left out of fitting.
    static bool isExcludedFromFit(const GvNode& node);
    // The reference text of that metadata.
    static const wchar_t* const kFitReference;

    // The player control's view operations: a side view (a stopped transition, then an animated fit) and
    // a quarter turn of the current view (1 left, 2 right, 3 up, 4 down, 9 and 10 about the view, 11 the
    // closest side; 0 for any other).
    bool showViewType(int32_t viewType, int32_t upAxis, bool keepDistance, bool keepRelative);
    int32_t rotateView(int32_t direction);

    // Fade transitions: "viewpointAnimationFade" 1, or 0 with stereo mode 36.
    bool fadeTransitions() const;
    // The fade layer's value: 0 at rest, up to 1 in the middle of a fade transition.
    float fadeValue() const { return fadeValue_; }
    // Drops the transition and the animation Script (the browser's shutdown).
    void release();

private:
    // A pixel-metric world's window: one unit a pixel of the render target, or of the size the world declares.
    void fitPixelWindow(GCamera& cam, const GvScene& world) const;
    void beginTransition();
    void startTimes(double duration);
    double defaultDuration(double duration) const;
    bool centreMode() const;

    GPlayer& player_;
    std::unique_ptr<ViewTransition> transition_;
    std::unique_ptr<GViewpointAnimation> animation_;
    GvNodeHandle trackedViewpoint_;
    GvPath trackedViewpointPath_;
    float fadeValue_ = 0.0f;
};
