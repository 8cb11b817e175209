#pragma once

// The NurbsCurve2D node: a rational B-spline curve in a surface's parameter plane, drawn as a 2D polyline
// and used as a trimming curve.

#include <cstdint>

#include "base/Array.h"
#include "nodes/nurbs/GvNurbsCurveCheck.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GReporter;

class GvNurbsCurve2D : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvNurbsCurve2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kMaxSteps = 65536;

    GvNurbsCurve2D();

    // Appends the curve's points (x, y, 0) at steps even parameter steps (2n when steps is below 2) to
    // out; false when the curve is invalid.
    bool evaluate(int32_t steps, PointArray& out);
    // The check of a trimming curve, with its own wording; empty weights become ones.
    bool checkForTrimming(GReporter* reporter);

    int32_t doRender(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFInt32 tessellation;
    GvMFFloat knot;
    GvSFInt32 order;
    GvMFVec2f controlPoint;
    GvMFFloat weight;

    bool changed = true;

private:
    GvNurbsCurveCheck::Once check_;
};
