#pragma once

// The base of the viewpoint kinds the browser binds as viewpoints (Viewpoint, ViewVolume): a description,
// the jump switch and the bindTime output, and the two ways a viewpoint places a camera.

#include <cstdint>

#include "nodes/navigation/GvBindableNode.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"

class BBox;
class GCamera;
class Matrix;

class GvViewpointNode : public GvBindableNode {
    RT_DECLARE_TYPE(GvViewpointNode);
    GV_DECLARE_FIELD_TABLE();

    Kind sceneInfoKind() const override { return Kind::kViewpoint; }
    int32_t fieldChanged(GvField* field) override;

    // Places the camera for binding: near and far at or below 0 are derived from the scene box. matrix
    // (the viewpoint's path matrix) may be null. 1.
    virtual int32_t initCamera(GCamera& camera, const BBox& sceneBox, float nearDistance, float farDistance,
                               const Matrix* matrix);
    // Re-aims the camera keeping its eye-target distance and aspect. 1.
    virtual int32_t updateCamera(GCamera& camera, const Matrix* matrix);

    GvSFString description;
    GvSFBool jump;
    GvSFTime bindTime;

protected:
    GvViewpointNode();

    // Whether a change of the field leaves the picture as it is.
    virtual bool changeKeepsPicture(const GvField* field) const;
};
