#pragma once

// The NurbsCurve node: a rational B-spline curve drawn as one polyline of evenly spaced parameter steps.

#include <cstdint>

#include "nodes/nurbs/GvNurbsCurveCheck.h"
#include "nodes/nurbs/GvParametricGeometryNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class GvNurbsCurve : public GvParametricGeometryNode {
    RT_DECLARE_TYPE(GvNurbsCurve);
    GV_DECLARE_FIELD_TABLE();

    // The most polyline steps a curve asks for.
    static constexpr int32_t kMaxSteps = 65536;

    GvNurbsCurve();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFInt32 dimension;
    GvSFInt32 tessellation;
    GvMFFloat knot;
    GvSFInt32 order;
    GvMFVec3f controlPoint;
    GvMFFloat weight;
    GvSFBool closed;

private:
    GvNurbsCurveCheck::Once check_;
    bool rebuild_ = false;
};
