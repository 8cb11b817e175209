#pragma once

// The Cell node: a room of a CellGroup. While the group walks its portals the cell records each plane set
// it is seen through and follows its own portals; when the group draws, the cell draws its children once
// per recorded plane set, culled by those planes.

#include <cstdint>
#include <vector>

#include "base/BBox.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class GvCell : public GvGroup {
    RT_DECLARE_TYPE(GvCell);
    GV_DECLARE_FIELD_TABLE();

    // The answer of a cell in the portal walk: the walk of the group's children ends with it.
    static constexpr int32_t kStopWalk = -10;

    GvCell();

    int32_t doRender(GTraversal& traversal) override;

    // Forgets what the last render recorded.
    void resetWalk();
    bool isReached() const { return reached_; }
    int32_t planeSetCount() const { return used_; }

    GvSFInt32 content;
    GvMFNode portals;

private:
    int32_t walkPortals(GTraversal& traversal);
    int32_t drawThroughPlaneSets(GTraversal& traversal);

    // The first used_ entries are this render's plane sets; the rest keep their storage for the next.
    std::vector<std::vector<Plane>> planeSets_;
    int32_t used_ = 0;
    bool reached_ = false;
};
