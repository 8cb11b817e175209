#pragma once

// The Occlusion node: draws its children only while the viewer stands outside its proxy volume and its
// declared box is in view and not hidden. Without a proxy the viewer never counts as outside.

#include <cstdint>

#include "nodes/spatial/GvZoneNode.h"

class GvOcclusion : public GvZoneNode {
    RT_DECLARE_TYPE(GvOcclusion);
    GV_DECLARE_FIELD_TABLE();

    GvOcclusion();

    int32_t doRender(GTraversal& traversal) override;
};
