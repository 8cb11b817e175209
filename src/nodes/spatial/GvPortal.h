#pragma once

// The Portal node: a doorway of a cell, a polygon (coord) through which the cell behind it (cell) is seen.
// Reached in a CellGroup's portal walk, it narrows the view to the pyramid from the viewer through the
// part of the polygon in view and walks on into its cell. Its front faces the viewer when the viewer sees
// the points clockwise (ccw TRUE).

#include <cstdint>

#include "base/BBox.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GvPortal : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvPortal);
    GV_DECLARE_FIELD_TABLE();

    // Portals one CellGroup render enters at most; past it the walk enters none.
    static constexpr int32_t kMaxPortalsPerRender = 10000;

    GvPortal();

    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    // The plane of the polygon, computed on first use.
    const Plane& portalPlane();
    void clearVisiting() { visiting_ = false; }

    GvSFBool enabled;
    GvSFBool ccw;
    GvSFNode coord;
    GvSFNode cell;

private:
    Plane plane_{};
    bool planeValid_ = false;
    // Set while the walk is inside this portal; meeting it again there ends that branch.
    bool visiting_ = false;
};
