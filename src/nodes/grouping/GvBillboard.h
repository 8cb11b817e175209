#pragma once

// The Billboard node: a Group whose children turn towards the viewer, about axisOfRotation or, for an axis
// of (nearly) zero length, fully with the camera's orientation. The matrix is recomputed at every visit in
// the parent's frame; the node always counts as dynamic.

#include <cstdint>

#include "nodes/grouping/GvViewerFrameGroup.h"
#include "vrml/GvVectorFields.h"

class GCamera;

class alignas(16) GvBillboard : public GvViewerFrameGroup {
    RT_DECLARE_TYPE(GvBillboard);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 12;

    GvBillboard();

    int32_t doBBox(GTraversal& traversal) override;
    // Without a declared box the node's computed box; else the declared box through the last matrix.
    bool getBBox(BBox& box) override;

    // A viewer on the axis, or an axis along local z, keeps the previous matrix.
    const Matrix& computeMatrix(GTraversal& traversal) override;

    // The camera of a view-dependent node: the traversal's view camera, else its frustum camera; null for
    // other traversals.
    static const GCamera* cameraOf(GTraversal& traversal);
    // The matrix that carries local x, y and z onto the camera's right, up and backward directions in the
    // frame whose inverse matrix is inverse (null: the world). False, out unchanged, when they degenerate.
    static bool viewerAlignment(const GCamera& camera, const Matrix* inverse, Matrix& out);

    GvSFVec3f axisOfRotation;
};
