#include "geometry/GTexCoordMappings.h"

#include "geometry/GShellCounts.h"

#include <algorithm>
#include <cmath>

using gshell::inside;

namespace {

// The axes and the scale of the default mapping.
struct DefaultAxes {
    int s;
    int t;
    float scale;
};

DefaultAxes defaultAxes(const BBox& box)
{
    const Point3<float> extent = box.maximum - box.minimum;
    const float dx = extent.x;
    const float dy = extent.y;
    const float dz = extent.z;
    DefaultAxes axes{};
    if (dx >= dy)
        axes.s = dx >= dz ? 0 : 2;
    else
        axes.s = dy >= dz ? 1 : 2;
    switch (axes.s) {
    case 0:
        axes.t = dy >= dz ? 1 : 2;
        break;
    case 1:
        axes.t = dx >= dz ? 0 : 2;
        break;
    default:
        axes.t = dx >= dy ? 0 : 1;
        break;
    }
    float length = extent[axes.s];
    if (length == 0.0f)
        length = 1.0f;
    axes.scale = 1.0f / length;
    return axes;
}

Point3<float> mapDefault(const DefaultAxes& axes, const BBox& box, const Point3<float>& p)
{
    return {(p[axes.s] - box.minimum[axes.s]) * axes.scale, (p[axes.t] - box.minimum[axes.t]) * axes.scale,
            0.0f};
}

// 1 / extent per axis, 0 where the box has no extent, so a flat box maps to 0 along that axis.
Point3<float> boxScales(const BBox& box)
{
    const Point3<float> extent = box.maximum - box.minimum;
    Point3<float> scales{};
    for (int axis = 0; axis < 3; ++axis)
        scales[axis] = extent[axis] > 0.0f ? 1.0f / extent[axis] : 0.0f;
    return scales;
}

Point3<float> mapToBoxFace(const BBox& box, const Point3<float>& scales, const Point3<float>& p,
                           const Point3<float>& n)
{
    const Point3<float> q{(p.x - box.minimum.x) * scales.x, (p.y - box.minimum.y) * scales.y,
                          (p.z - box.minimum.z) * scales.z};
    int axis = std::fabs(n.y) > std::fabs(n.x) ? 1 : 0;
    if (std::fabs(n.z) > std::fabs(n[axis]))
        axis = 2;
    switch (axis) {
    case 0:
        return {q.y, q.z, q.x};
    case 1:
        return {q.x, q.z, q.y};
    default:
        return q;
    }
}

}  // namespace

void computeDefaultTexCoords(const BBox& box, const PointArray& points, PointArray& texCoords)
{
    const int32_t n = points.getCount();
    if (texCoords.getCount() < n)
        texCoords.resize(n);
    const DefaultAxes axes = defaultAxes(box);
    Point3<float>* out = texCoords.writableData();
    for (int32_t i = 0; i < n; ++i)
        out[i] = mapDefault(axes, box, points[i]);
}

void computeDefaultTexCoordsIndexed(const BBox& box, const Array<ShellVertexIndexRecord>& tuples,
                                    const PointArray& positions, PointArray& texCoords)
{
    if (tuples.isEmpty() || texCoords.isEmpty())
        return;
    const DefaultAxes axes = defaultAxes(box);
    Point3<float>* out = texCoords.writableData();
    for (const ShellVertexIndexRecord& tuple : tuples) {
        if (inside(tuple.vertex, positions.getCount()) && inside(tuple.texCoord, texCoords.getCount()))
            out[tuple.texCoord] = mapDefault(axes, box, positions[tuple.vertex]);
    }
}

void computeBoxMappingTexCoords(const BBox& box, const PointArray& points, const PointArray& normals,
                                PointArray& texCoords)
{
    const int32_t n = std::min({points.getCount(), normals.getCount(), texCoords.getCount()});
    if (n <= 0)
        return;
    const Point3<float> scales = boxScales(box);
    Point3<float>* out = texCoords.writableData();
    for (int32_t i = 0; i < n; ++i)
        out[i] = mapToBoxFace(box, scales, points[i], normals[i]);
}

void computeBoxMappingTexCoordsIndexed(const BBox& box, const Array<ShellVertexIndexRecord>& tuples,
                                       const PointArray& positions, const PointArray& normals,
                                       PointArray& texCoords)
{
    if (tuples.isEmpty() || texCoords.isEmpty())
        return;
    const Point3<float> scales = boxScales(box);
    Point3<float>* out = texCoords.writableData();
    for (const ShellVertexIndexRecord& tuple : tuples) {
        if (inside(tuple.vertex, positions.getCount()) && inside(tuple.normal, normals.getCount()) &&
            inside(tuple.normal, texCoords.getCount()))
            out[tuple.normal] = mapToBoxFace(box, scales, positions[tuple.vertex], normals[tuple.normal]);
    }
}
