#pragma once

// The Coordinate node: the points that face, line, point and grid geometry indexes.

#include <cstdint>

#include "nodes/geometry/GvGeometryAttribute.h"
#include "vrml/GvVectorFields.h"

class BBox;

class GvCoordinate : public GvGeometryAttribute {
    RT_DECLARE_TYPE(GvCoordinate);
    GV_DECLARE_FIELD_TABLE();

    GvCoordinate();

    // A raw view of "point" (3 floats, stride 12), valid until the field changes; false when empty.
    bool getVertexArray(int32_t& count, int32_t& components, int32_t& stride, const float*& data) const;
    // Adds the box of the points through the current matrix; 1, or 0 without points.
    int32_t doBBox(GTraversal& traversal) override;
    // The box of the points, untransformed.
    bool getBBox(BBox& box) override;
    bool getObjectBBox(BBox& box) override;
    bool getRegionBBox(BBox& box) override;

    GvMFVec3f point;
};
