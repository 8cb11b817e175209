#pragma once

// The BspTree node: a splitting plane (a, b, c, d stored in a rotation field) and three subtrees: front
// holds what lies wholly where a x + b y + c z + d < 0, back what lies wholly on the other side, overlap
// what lies on or across the plane. It draws the subtrees in an order that depends on the viewer's side.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRotationFields.h"

class GGeometryTraversal;

class GvBspTree : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvBspTree);
    GV_DECLARE_FIELD_TABLE();

    // A subtree's answer that ends the walk at once.
    static constexpr int32_t kStopWalk = -10;

    GvBspTree();

    int32_t doEvents(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    Plane splittingPlane() const;

    GvSFRotation plane;
    GvSFNode front;
    GvSFNode overlap;
    GvSFNode back;

private:
    // The subtrees in drawing order for the viewer's side and the view volume (null entries skipped).
    int32_t viewOrder(GGeometryTraversal& traversal, bool testVolume, GvSFNode* order[3]);
    // The subtrees in view order, one level deeper; a -10 ends the walk. The last answer.
    int32_t visitInViewOrder(GGeometryTraversal& traversal, bool testVolume);
    // front, overlap and back through the general traversal, one level deeper; the last answer.
    int32_t visitAll(GTraversal& traversal);
};
