#pragma once

// The Contour2D node: the 2D curves (NurbsCurve2D, Polyline2D) that form one trimming loop of a
// TrimmedSurface; drawn unlit through the 2D renderer.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"

class GvContour2D : public GvGroup {
    RT_DECLARE_TYPE(GvContour2D);
    GV_DECLARE_FIELD_TABLE();

    GvContour2D();

    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;

    GvSFBool fill;

    bool changed = true;
};
