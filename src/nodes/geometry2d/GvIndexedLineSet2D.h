#pragma once

// The IndexedLineSet2D node: polylines over a Coordinate2D, drawn with the shape's line properties.

#include <cstdint>

#include "nodes/geometry2d/GvGeometryNode2D.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"

class GvIndexedLineSet2D : public GvGeometryNode2D {
    RT_DECLARE_TYPE(GvIndexedLineSet2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 50;

    GvIndexedLineSet2D();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t childChanged(GvNode* child) override;

    GvSFNode color;
    GvSFNode coord;
    GvMFInt32 colorIndex;
    GvSFBool colorPerVertex;
    GvMFInt32 coordIndex;

};
