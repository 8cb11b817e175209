#pragma once

// The Sphere node: a sphere around the origin, picked exactly by its equation. Its box and containment
// come from "radius".

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvNumericFields.h"

class GvSphere : public GvGeometryNode {
    RT_DECLARE_TYPE(GvSphere);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 83;

    GvSphere();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    bool isOutside(const Point3<float>& point) override;
    bool isSolid() override;
    bool isPrimitiveShell() override;

    GvSFFloat radius;
};
