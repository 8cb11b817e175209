#pragma once

// The CullGroup node: a Group that measures its children once (all Switch choices and LOD levels, declared
// boxes taken) and culls them by that box against the view and, with occlusion, by an occlusion query.
// With lod it draws, by the viewer's distance to the box centre, the children below range[0] and
// level[k-1] from range[k-1] on: substitutes modelled in the cube from -1 to 1, stretched onto the box.

#include <cstdint>

#include "base/BBox.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GGeometryTraversal;

class GvCullGroup : public GvGroup {
    RT_DECLARE_TYPE(GvCullGroup);
    GV_DECLARE_FIELD_TABLE();

    GvCullGroup();

    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    // Measures the children into the cached box; false when it is empty.
    bool getBBox(BBox& box) override;
    int32_t setChanged() override;

    // The index into range for the viewer's distance from the cached box: 0 draws the children.
    int32_t chooseLevel(GGeometryTraversal& traversal) const;
    const BBox& cachedBox() const { return box_; }

    GvSFBool lod;
    GvSFBool occlusion;
    GvMFNode level;
    GvMFFloat range;
    GvMFString parameter;

private:
    // The cached box, measured first when stale.
    const BBox& box();

    bool boxValid_ = false;
    BBox box_;
};
