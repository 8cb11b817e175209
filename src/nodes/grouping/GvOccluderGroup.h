#pragma once

// The OccluderGroup node: a DrawGroup whose children fill the depth buffer only (colour writes off), hiding
// what is drawn behind them later. path, restoreOp and sortAlphaInGroup are not used.

#include <cstdint>

#include "nodes/grouping/GvDrawGroup.h"

class GvOccluderGroup : public GvDrawGroup {
    RT_DECLARE_TYPE(GvOccluderGroup);
    GV_DECLARE_FIELD_TABLE();

    // Render attribute of the colour write mask: 0 writes no channel, -1 every one.
    static constexpr int32_t kColorWriteMask = 50;

    GvOccluderGroup();

    int32_t doRender(GTraversal& traversal) override;
};
