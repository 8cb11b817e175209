#pragma once

// The Cylinder node: a capped cylinder on the y axis. Its box and containment come from its fields.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"

class GvCylinder : public GvGeometryNode {
    RT_DECLARE_TYPE(GvCylinder);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 28;

    GvCylinder();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    bool isOutside(const Point3<float>& point) override;
    bool isSolid() override;
    bool isPrimitiveShell() override;

    GvSFBool bottom;
    GvSFFloat height;
    GvSFFloat radius;
    GvSFBool side;
    GvSFBool top;
};
