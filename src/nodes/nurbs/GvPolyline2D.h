#pragma once

// The Polyline2D node: a 2D polyline, drawn through the 2D renderer and used as a trimming curve.

#include <cstdint>

#include "base/Array.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvVectorFields.h"

class GvPolyline2D : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvPolyline2D);
    GV_DECLARE_FIELD_TABLE();

    GvPolyline2D();

    // Appends the points as (x, y, 0); always true.
    bool evaluate(int32_t steps, PointArray& out);

    int32_t doRender(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;

    GvMFVec2f point;

    bool changed = true;
};
