#pragma once

// The BspGroup node: a Group that sorts its children into a BSP tree the first time it is drawn after a
// change of its children, sends the tree as bspTree and draws the tree in place of the children. Boxes
// and picking are the Group's.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNodeFields.h"

class GvBspGroup : public GvGroup {
    RT_DECLARE_TYPE(GvBspGroup);
    GV_DECLARE_FIELD_TABLE();

    GvBspGroup();

    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFNode bspTree;

private:
    bool rebuild_ = true;
};
