#pragma once

// The CellGroup node: rooms (cells) joined by portals. A render first walks from the starting cell (the
// first child that is a Cell) through every portal in view, narrowing the view at each, then draws each
// cell reached once per view it was reached through; cells no visible portal leads to are not drawn. The
// cells reached go out as activeCells. range bounds the portal depth (a negative range scales with the
// level-of-detail factor).

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class GvCellGroup : public GvGroup {
    RT_DECLARE_TYPE(GvCellGroup);
    GV_DECLARE_FIELD_TABLE();

    // The portal depth no range goes beyond.
    static constexpr int32_t kMaxPortalDepth = 128;

    GvCellGroup();
    // Empties every cell's portals: cells and portals hold each other.
    ~GvCellGroup() override;

    int32_t doRender(GTraversal& traversal) override;
    // The children, and in box walks the cells too: rooms reached only through doorways belong to the
    // group's box, so the far plane the browser fits to the scene does not cut them off.
    using GvGroup::traverseChildren;
    int32_t traverseChildren(GTraversal& traversal, ChildKinds kinds) override;

    // The portal depth limit for a range and a level-of-detail scale.
    static int32_t portalDepthLimit(int32_t range, float lodScale);

    GvSFInt32 range;
    GvMFNode cells;
    GvMFNode activeCells;
};
