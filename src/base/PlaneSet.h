#pragma once

// A convex volume given by its corner points and its bounding planes (normals pointing out), used by
// view culling, selection volumes and occlusion.

#include <cstdint>

#include "base/Array.h"
#include "base/BBox.h"

class Matrix;

class PlaneSet {
public:
    // Only the first 32 planes take part in the per-point masks.
    static constexpr int32_t kMaskPlanes = 32;

    BBox bounds;
    PointArray points;
    Array<Plane> planes;

    PlaneSet() = default;
    PlaneSet(const Matrix& pointMatrix, const Matrix& planeMatrix, const PointArray& srcPoints,
             const Array<Plane>& srcPlanes);

    // Points go through pointMatrix; planes through transformVec4 with planeMatrix, which treats them as
    // column vectors: pass the inverse of pointMatrix.
    void setTransformed(const Matrix& pointMatrix, const Matrix& planeMatrix, const PointArray& srcPoints,
                        const Array<Plane>& srcPlanes);

    // masks[i] gets bit j set when point i is not behind plane j. Returns 2 when all points lie outside one
    // and the same plane (also for no points), 3 when they cross the volume, 1 when all are inside.
    int classifyPoints(const PointArray& pts, Array<int32_t>& masks) const;
};
