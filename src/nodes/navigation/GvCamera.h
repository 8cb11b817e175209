#pragma once

// The Camera node: while bound it drives the browser's navigation controller directly. Its fields move,
// turn and aim the controller's camera, feed the controller's motion inputs and set its collision,
// gravity and ground switches; a Camera that is not bound, or has no browser, ignores its changes.

#include <cstdint>

#include "nodes/navigation/GvBindableNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;
class GvNavigationServices;

class GvCamera : public GvBindableNode {
    RT_DECLARE_TYPE(GvCamera);
    GV_DECLARE_FIELD_TABLE();

    GvCamera();

    Kind sceneInfoKind() const override { return Kind::kCamera; }
    void onSetBind(GvField* value) override;
    // Draws nothing. -1.
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    // On binding: the controller's switches, motion inputs, rotation centre, third-person offset and the
    // gravity direction from the fields. 1; 0 without a browser that navigates.
    int32_t applyToNavigation();

    GvSFRotation orientation;
    GvSFVec3f position;
    GvSFString description;
    GvSFTime bindTime;
    GvSFBool straighten;
    GvSFVec3f xyz;
    GvSFVec3f ypr;
    GvSFVec3f yp;
    GvSFVec3f examineCenter;
    GvSFFloat examineRadius;
    GvSFBool gravity;
    GvSFBool groundDetect;
    GvSFBool collide;
    GvSFVec3f moveTo;
    GvSFVec3f orientTo;
    GvSFTime duration;
    GvSFVec3f offset;
    GvSFVec3f upVector;

    // The controller's motion input slot xyz, ypr and yp feed.
    int32_t inputSlot = 0;

private:
    GvNavigationServices* navigationServices() const;
    // The rotation centre from examineCenter (picked for 0 0 0), then examineRadius from the camera.
    void applyExamineCenter(GvNavigationServices& navigation);
    // 0 after a radius at or below 0 was reset and reported, else 1.
    int32_t applyExamineRadius(GvNavigationServices& navigation);
    // Handles a change of a bound Camera; -1 for a field that moves nothing.
    int32_t applyChange(GvNavigationServices& navigation, GvField* field);

    // Set while the node itself writes examineRadius, whose change then moves nothing.
    bool settingRadius_ = false;
};
