#pragma once

// The browser's binding of viewpoints, navigation infos, fogs, backgrounds and Camera nodes: of each kind
// one node is bound and a stack keeps the nodes a later set_bind TRUE pushed aside. Binding a viewpoint
// sets the viewpoint matrix from its path and lets the node place the navigation camera in its own frame;
// the world's viewpoint list can be stepped through or toured, searched by name or given a "position="
// text, and extended by user viewpoints made from the current camera. The navigation values the bound
// navigation info gives are kept locally and in the scale of the bound viewpoint.
//
// Everything runs on the thread that holds the browser lock.

#include <cstdint>

#include "base/GPoint.h"
#include "core/GBindableGroup.h"
#include "core/GBindingFields.h"
#include "core/GMatrixPair.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNodeFields.h"

class GBindingHost;
class GvNode;
class GvSceneInfo;
class Matrix;

class GViewpointBinding {
public:
    using Kind = GvSceneInfoNode::Kind;

    // With fields, the binding works on the Browser node's fields instead of its own.
    explicit GViewpointBinding(GBindingHost& host, const GBindingFields& fields = GBindingFields());
    GViewpointBinding(const GViewpointBinding&) = delete;
    GViewpointBinding& operator=(const GViewpointBinding&) = delete;

    // What the binding asks of its browser.
    GBindingHost& host() const { return host_; }

    // Viewpoints: bind without animation; the set_bind handler.
    void bindViewpoint(GvNode* node);
    void setBindViewpoint(GvNode* node, bool flag);
    // The other kinds.
    void bindNavigationInfo(GvNode* node);
    void bindFog(GvNode* node);
    void bindBackground(GvNode* node);
    void bindCameraNode(GvNode* node);
    void setBindNavigationInfo(GvNode* node, bool flag);
    void setBindFog(GvNode* node, bool flag);
    void setBindBackground(GvNode* node, bool flag);
    void setBindCameraNode(GvNode* node, bool flag);
    // The set_bind handler of any bindable node, by the node's kind; false for a node of no bindable kind.
    bool setBind(GvNode* node, bool flag);

    // Binds the node (from the viewpoint list, with its matrix there, or any viewpoint node) and fills the
    // cameras. 0, or -1 for a node that is not a viewpoint node; with animate the animation's answer.
    int32_t setViewpoint(GvNode* node, const Matrix* matrix, bool animate);
    // A viewpoint of the list by DEF name or description, else a "position=" text. 1 when found or valid.
    int32_t setViewpointByText(const wchar_t* text, bool animate);
    // A Viewpoint (or ViewVolume) made from the main camera, added to the viewpoint list, "viewpoints" and
    // the world's root nodes. 1; 0 when no node could be made.
    int32_t addUserViewpoint(const wchar_t* name, bool asViewVolume);

    // Stepping through the scene information's viewpoint list. The stepping operations answer 1 when they
    // placed a viewpoint, else 0.
    int32_t checkViewpointIndex();
    int32_t bindViewpointAtIndex(bool animate);
    int32_t nextViewpoint(bool animate);
    int32_t previousViewpoint(bool animate);
    // Whether list position i is a stop of the stepping operations and the tour.
    bool isViewpointStop(int32_t index);
    void startTour();
    // An animated move ended: a running tour moves on.
    void viewpointAnimationEnded();
    void stopTour();

    // A bound viewpoint, background, fog or navigation info reported a change.
    void boundNodeChanged(GvNode* node);
    // The bound node of the kind applies itself to the browser again; false with none bound.
    bool reapplyBound(Kind kind);

    // The world-scale navigation values from the local ones and the viewpoint matrix.
    void scaleNavigationInfo();
    // Both forms of the navigation values back to their start values, for a new world.
    void resetNavigationValues();

    // World start: the first background, fog, navigation info and Camera node of the scene information,
    // in that order, with the viewpoint index at 0.
    void bindFirstBindables(const GvSceneInfo& info);
    // World start: the first viewpoint of the list that is neither inside a sub-scene nor hidden by a
    // Switch (the list's first when none is), bound with its matrix. 1 when one was bound.
    int32_t bindFirstViewpoint();
    // After the scene information was rebuilt: "viewpoints" takes its list when it differs, and the
    // viewpoint index follows the bound viewpoint (-1 stays -1, outside the list becomes -1).
    void viewpointListChanged(const GvSceneInfo& info);

    // World unload and browser shutdown.
    void clearViewpoints();
    void clearBindings();

    // Browser fields: the viewpoint list ("viewpoints"), and the bound node and stack of each kind.
    GvMFNode& viewpoints() const { return *viewpoints_; }
    GBindableGroup viewpoint;
    GBindableGroup navigationInfo;
    GBindableGroup fog;
    GBindableGroup background;
    GBindableGroup cameraNode;

    GMatrixPair matrixPair;
    bool viewpointChanged = false;
    bool navigationInfoChanged = false;
    bool fogChanged = false;
    bool backgroundChanged = false;
    bool cameraNodeChanged = false;

    int32_t viewpointIndex = -1;
    bool tourActive = false;
    int32_t tourStopCount = -1;
    int32_t worldBoxStale = 0;

    // Navigation values in world scale and as the bound navigation info gave them.
    float visibilityLimit = 0.0f;
    float visibilityLimitLocal = 0.0f;
    float collisionDistance = 0.25f;
    float collisionDistanceLocal = 0.25f;
    float avatarHeight = 1.6f;
    float avatarHeightLocal = 1.6f;
    float stepHeight = 0.75f;
    float stepHeightLocal = 0.75f;
    float avatarNearDistance = 0.125f;
    float avatarNearDistanceLocal = 0.125f;
    Point3<float> gravityDirection{0.0f, -1.0f, 0.0f};
    Point3<float> gravityDirectionLocal{0.0f, -1.0f, 0.0f};
    bool noVisibilityLimit = true;

private:
    GBindableGroup* groupOf(Kind kind);
    void bindOfKind(Kind kind, GvNode* node);
    void setBindOfKind(Kind kind, GvNode* node, bool flag);
    // The node's position in the scene information's viewpoint list, -1 when absent.
    int32_t viewpointListIndex(const GvNode* node);
    int32_t viewpointListCount();
    int32_t setViewpointAtIndex(bool animate);

    GBindingHost& host_;
    GvMFNode ownViewpoints_;
    GvMFNode* viewpoints_ = &ownViewpoints_;
};

// Whether a node is of the kind (through its scene-information kind).
bool isBindableOfKind(const GvNode* node, GvSceneInfoNode::Kind kind);
