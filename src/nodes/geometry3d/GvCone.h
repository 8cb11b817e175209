#pragma once

// The Cone node: a cone on the y axis with its apex up. Its box comes from its fields; containment is the
// base's test against the shell's bounds.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"

class GvCone : public GvGeometryNode {
    RT_DECLARE_TYPE(GvCone);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 22;

    GvCone();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    bool isSolid() override;
    bool isPrimitiveShell() override;

    GvSFFloat bottomRadius;
    GvSFFloat height;
    GvSFBool side;
    GvSFBool bottom;
};
