#pragma once

// Clipping a convex polygon to the inside (negative side) of planes, for the view through portals.

#include <span>
#include <vector>

#include "base/BBox.h"

namespace gvclip {
// The part of polygon where plane's value is negative, into out (emptied first). True when more than 2
// points remain.
bool clipByPlane(std::span<const Point3<float>> polygon, const Plane& plane, std::vector<Point3<float>>& out);
// The same by every plane in turn, into out; false as soon as a clip leaves 2 points or fewer.
bool clipByPlanes(std::span<const Plane> planes, std::span<const Point3<float>> polygon,
                  std::vector<Point3<float>>& out);
}  // namespace gvclip
