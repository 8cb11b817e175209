#pragma once

// The NurbsGroup node: a group that scales the NURBS tessellation of the surfaces below it and counts
// what they drew.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNumericFields.h"

class GvNurbsGroup : public GvGroup {
    RT_DECLARE_TYPE(GvNurbsGroup);
    GV_DECLARE_FIELD_TABLE();

    GvNurbsGroup();

    int32_t doRender(GTraversal& traversal) override;

    GvSFFloat tessellationScale;
    // Surfaces and primitives drawn below the group in its last render.
    int32_t surfacesDrawn = 0;
    int32_t primitivesDrawn = 0;
};
