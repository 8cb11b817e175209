#pragma once

// The X3D Switch: a Group that shows the child at whichChoice (every child for -3, none for -1 or an index
// outside children). Rendering and picking first test the declared box; box walks measure every child.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvScalarFields.h"

class GvSwitchX3D : public GvGroup {
    RT_DECLARE_TYPE(GvSwitchX3D);
    GV_DECLARE_FIELD_TABLE();

    GvSwitchX3D();

    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    GvNode* getEffectiveNode(bool self) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFInt32 whichChoice;
};
