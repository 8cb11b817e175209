#include "base/PlaneSet.h"

#include "base/Matrix.h"

PlaneSet::PlaneSet(const Matrix& pointMatrix, const Matrix& planeMatrix, const PointArray& srcPoints,
                   const Array<Plane>& srcPlanes)
{
    setTransformed(pointMatrix, planeMatrix, srcPoints, srcPlanes);
}

void PlaneSet::setTransformed(const Matrix& pointMatrix, const Matrix& planeMatrix, const PointArray& srcPoints,
                              const Array<Plane>& srcPlanes)
{
    // Element by element, so the sources may be this set's own arrays.
    const int32_t nPoints = srcPoints.getCount();
    points.resize(nPoints);
    Point3<float>* dstPoints = points.writableData();
    for (int32_t i = 0; i < nPoints; ++i)
        pointMatrix.transformPoint(srcPoints[i], dstPoints[i]);
    bounds.setFromPoints(nPoints, points.data());

    const int32_t nPlanes = srcPlanes.getCount();
    planes.resize(nPlanes);
    Plane* dstPlanes = planes.writableData();
    for (int32_t i = 0; i < nPlanes; ++i)
        transformVec4(planeMatrix, srcPlanes[i], dstPlanes[i]);
}

int PlaneSet::classifyPoints(const PointArray& pts, Array<int32_t>& masks) const
{
    const int32_t n = pts.getCount();
    masks.resize(n);
    if (n == 0)
        return kSideFront;
    const int32_t nPlanes = planes.getCount() < kMaskPlanes ? planes.getCount() : kMaskPlanes;
    int32_t* out = masks.writableData();
    uint32_t all = ~0u;
    uint32_t any = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t mask = 0;
        for (int32_t j = 0; j < nPlanes; ++j) {
            if (planes[j].distance(pts[i]) > -1e-5f)
                mask |= 1u << j;
        }
        out[i] = static_cast<int32_t>(mask);
        all &= mask;
        any |= mask;
    }
    if (all != 0)
        return kSideFront;
    return any != 0 ? kSideCrossing : kSideBehind;
}
