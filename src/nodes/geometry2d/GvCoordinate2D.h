#pragma once

// The 2D coordinate list of the flat geometry nodes; its box is flat (z from 0 to 0).

#include <cstdint>

#include "nodes/geometry/GvGeometryAttribute.h"
#include "vrml/GvVectorFields.h"

class BBox;

class GvCoordinate2D : public GvGeometryAttribute {
    RT_DECLARE_TYPE(GvCoordinate2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 24;

    GvCoordinate2D();

    // Adds the flat box of the points; 0 without points.
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;

    GvMFVec2f point;
};
