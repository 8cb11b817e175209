#pragma once

// The DrawGroup node: a Group that draws its children in order, each after the render operation of the
// same position in drawOp, with the transparency sorting switched off (sortedAlpha FALSE) or done per child
// (sortAlphaInGroup), a path setting for the subtree, and the recorded render operations undone at its
// end when restoreOp is set.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GvDrawGroup : public GvGroup {
    RT_DECLARE_TYPE(GvDrawGroup);
    GV_DECLARE_FIELD_TABLE();

    GvDrawGroup();

    int32_t doRender(GTraversal& traversal) override;

    GvSFString path;
    GvSFBool sortedAlpha;
    GvMFNode drawOp;
    GvSFBool restoreOp;
    GvSFBool sortAlphaInGroup;

protected:
    // Child i after its render operation; the child's result, 0 for a null child.
    int32_t renderChild(GTraversal& traversal, int32_t i);
};
