#pragma once

// The Box node: an axis-aligned box centred on the origin. Its box and containment come from "size"
// alone; the shell is built by the kernel's box builder.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvVectorFields.h"

class GvBox : public GvGeometryNode {
    RT_DECLARE_TYPE(GvBox);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 14;

    GvBox();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    bool isOutside(const Point3<float>& point) override;
    bool isSolid() override;
    bool isPrimitiveShell() override;

    GvSFVec3f size;
};
