#pragma once

// The IndexedFaceSet2D node: flat faces over a Coordinate2D, filled and outlined as the other 2D nodes.
// An empty coordIndex gives one face over all points.

#include <cstdint>

#include "nodes/geometry2d/GvGeometryNode2D.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"

class GvIndexedFaceSet2D : public GvGeometryNode2D {
    RT_DECLARE_TYPE(GvIndexedFaceSet2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 48;

    GvIndexedFaceSet2D();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t childChanged(GvNode* child) override;

    GvSFNode color;
    GvSFNode coord;
    GvSFNode texCoord;
    GvMFInt32 colorIndex;
    GvSFBool colorPerVertex;
    GvSFBool convex;
    GvMFInt32 coordIndex;
    GvMFInt32 texCoordIndex;

};
