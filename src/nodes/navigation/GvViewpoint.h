#pragma once

// The Viewpoint node: a position, orientation and field of view from which the bound viewpoint places the
// browser's camera, with an optional centre of rotation.

#include <cstdint>

#include "base/GPoint.h"
#include "nodes/navigation/GvViewpointNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;

class GvViewpoint : public GvViewpointNode {
    RT_DECLARE_TYPE(GvViewpoint);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 96;

    GvViewpoint();

    void onSetBind(GvField* value) override;
    // Registers the node with the browser the first time a registering traversal meets it. 0.
    int32_t doRender(GTraversal& traversal) override;
    // The node's own matrix, of orientation and then position, as a Transform builds it. 1. Path matrices
    // leave it out (getMatrix stays the identity): the binding places the camera in the viewpoint's frame
    // and the viewpoint adds its position itself.
    int32_t copyMatrix(Matrix& out);
    int32_t initCamera(GCamera& camera, const BBox& sceneBox, float nearDistance, float farDistance,
                       const Matrix* matrix) override;
    int32_t updateCamera(GCamera& camera, const Matrix* matrix) override;

    GvSFFloat fieldOfView;
    GvSFRotation orientation;
    GvSFVec3f position;
    GvSFVec3f centerOfRotation;

protected:
    bool changeKeepsPicture(const GvField* field) const override;
    // The unit view direction and up of the orientation, carried by matrix when given; false when either
    // has no length.
    bool viewAxes(const Matrix* matrix, Point3<float>& direction, Point3<float>& up) const;
    // Eye, centre and its set flag, direction, up and target at distance d, as a camera update places them.
    bool placeEye(GCamera& camera, const Matrix* matrix, double distance) const;
    // The field of view a camera is given: the field's value inside (0, pi), else the default.
    double usableFieldOfView() const;
};
