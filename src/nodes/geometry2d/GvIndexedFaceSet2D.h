#pragma once

// The IndexedFaceSet2D node: flat faces over a Coordinate2D, filled and outlined as the other 2D nodes.
// An empty coordIndex gives one face over all points. New colours, points of the same count and texture
// coordinates go into the built shell; what does not fit it drops the shell for a rebuild.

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
    int32_t fieldChanged(GvField* field) override;

    GvSFNode color;
    GvSFNode coord;
    GvSFNode texCoord;
    GvMFInt32 colorIndex;
    GvSFBool colorPerVertex;
    GvSFBool convex;
    GvMFInt32 coordIndex;
    GvMFInt32 texCoordIndex;

private:
    int32_t updateColors();
    int32_t updateCoordinates();
    int32_t updateTexCoords();

    // What the built shell's colour and texture-coordinate indexes reach, and whether it is of tuples.
    int32_t requiredColors_ = 0;
    int32_t requiredTexCoords_ = 0;
    bool indexedShell_ = false;
};
