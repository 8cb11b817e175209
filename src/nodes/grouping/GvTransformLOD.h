#pragma once

// The TransformLOD node: a Transform drawn only within a distance band from the viewer, which learns its
// own declared box on its first bounding-box walk.

#include <cstdint>

#include "nodes/grouping/GvTransform.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"

class GGeometryTraversal;

class alignas(16) GvTransformLOD : public GvTransform {
    RT_DECLARE_TYPE(GvTransformLOD);
    GV_DECLARE_FIELD_TABLE();

    GvTransformLOD();

    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    // Whether a viewer at distance d (in the node's parent coordinates) is within the band.
    bool isInRange(float d) const;

    GvSFBool collide;
    GvMFFloat range;

private:
    // The distance from the viewer to the box centre carried through the local matrix.
    float viewerDistance(GGeometryTraversal& traversal);
};
