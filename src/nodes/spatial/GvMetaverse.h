#pragma once

// The Metaverse node: a regular grid of cells over a region; the first time the viewer enters a cell its
// world file ("ix_iy_iz.wrl" after urlPrefix's first entry) joins the children as an Inline. Loaded cells
// stay; outside the grid nothing of the node is drawn.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/GPoint.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GvInline;

class GvMetaverse : public GvGroup {
    RT_DECLARE_TYPE(GvMetaverse);
    GV_DECLARE_FIELD_TABLE();

    struct CellIndex {
        int32_t x = -1;
        int32_t y = -1;
        int32_t z = -1;
        bool operator==(const CellIndex&) const = default;
    };

    GvMetaverse();
    ~GvMetaverse() override;

    int32_t doRender(GTraversal& traversal) override;

    // The cell holding point; none outside the grid (or where an index leaves the 32-bit range).
    std::optional<CellIndex> cellOf(const Point3<float>& point) const;
    // The url of a cell's world file.
    GString cellUrl(const CellIndex& cell) const;
    // Empties the children and forgets every cell.
    void clear();

    GvSFVec3f start;
    GvSFVec3f end;
    GvSFVec3f spacing;
    GvSFNode proxy;
    GvMFString urlPrefix;

private:
    struct CellRecord {
        CellIndex index;
        GvNodeHandle inlineNode;
        bool added = false;
    };

    void enterCell(const CellIndex& cell);

    CellIndex current_;
    std::vector<CellRecord> cells_;
};
