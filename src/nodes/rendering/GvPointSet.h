#pragma once

// The PointSet node: a Coordinate node's points drawn as points, optionally coloured per point.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"

class GvPointSet : public GvGeometryNode {
    RT_DECLARE_TYPE(GvPointSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 70;

    GvPointSet();
    ~GvPointSet() override;

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    // Points are not picked.
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t childChanged(GvNode* child) override;
    bool addChild(GvNode* child) override;

    GvSFNode color;
    GvSFNode coord;

private:
    int32_t updateColors();
    int32_t updateCoordinates();
};
