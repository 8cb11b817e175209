#pragma once

// The Curve2D node: line and cubic Bezier segments over a Coordinate2D, drawn as polylines, or as faces
// when the material fills them.

#include <cstdint>

#include "base/Array.h"
#include "nodes/geometry2d/GvGeometryNode2D.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvCurve2D : public GvGeometryNode2D {
    RT_DECLARE_TYPE(GvCurve2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 27;

    GvCurve2D();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t childChanged(GvNode* child) override;

    // The polylines of the control points under "type" at the subdivision depth: the points and the
    // count-prefixed polylines over them.
    static void tracePolylines(const Point2Array& controls, const Array<int32_t>& types, int32_t depth,
                               PointArray& points, Array<int32_t>& polylines);
    bool builtFilled() const { return filled_ != 0; }

    GvSFNode point;
    GvSFFloat fineness;
    GvMFInt32 type;

private:
    // The filled mode the shell was built with.
    uint8_t filled_ = 0;
};
