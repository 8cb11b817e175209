#pragma once

// The QuadTree node: a Group whose first four children are the x-z quadrants around its box centre (any
// of them empty) and whose further children straddle the centre. It draws the straddling children first,
// then the quadrants from the viewer's own outwards.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"

class GvQuadTree : public GvGroup {
    RT_DECLARE_TYPE(GvQuadTree);
    GV_DECLARE_FIELD_TABLE();

    GvQuadTree();

    int32_t doRender(GTraversal& traversal) override;
};
