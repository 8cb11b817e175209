#include "nodes/spatial/GPolygonClip.h"

#include <utility>

namespace {

// Points this close outside still count as inside, so a polygon lying in a plane is kept.
constexpr float kInsideTolerance = 1e-5f;

}  // namespace

bool gvclip::clipByPlane(std::span<const Point3<float>> polygon, const Plane& plane, std::vector<Point3<float>>& out)
{
    out.clear();
    const size_t n = polygon.size();
    if (n == 0)
        return false;
    Point3<float> previous = polygon[0];
    float previousValue = plane.distance(previous);
    bool previousInside = previousValue <= 0.0f;
    for (size_t i = 1; i <= n; ++i) {
        const Point3<float>& current = polygon[i < n ? i : 0];
        if (previousInside)
            out.push_back(previous);
        const float value = plane.distance(current);
        const bool inside = value < kInsideTolerance;
        if (inside != previousInside) {
            const Point3<float> step = current - previous;
            const float along = plane.normal.dot(step);
            // A crossing only through the tolerance band has no intersection to speak of.
            out.push_back(along != 0.0f ? previous + step * (-previousValue / along) : current);
        }
        previous = current;
        previousValue = value;
        previousInside = inside;
    }
    return out.size() > 2;
}

bool gvclip::clipByPlanes(std::span<const Plane> planes, std::span<const Point3<float>> polygon,
                          std::vector<Point3<float>>& out)
{
    if (planes.empty()) {
        out.assign(polygon.begin(), polygon.end());
        return out.size() > 2;
    }
    std::vector<Point3<float>> scratch;
    std::span<const Point3<float>> source = polygon;
    for (size_t i = 0; i < planes.size(); ++i) {
        // Alternate between out and scratch so that the last clip lands in out.
        std::vector<Point3<float>>& target = ((planes.size() - 1 - i) % 2 == 0) ? out : scratch;
        if (!clipByPlane(source, planes[i], target))
            return false;
        source = target;
    }
    return true;
}
