#include "geometry/opcode/TriangleTests.h"

#include <algorithm>

namespace Opcode {

bool rayTriangle(const Point3<float>& origin, const Point3<float>& dir, const Point3<float>& p0,
                 const Point3<float>& p1, const Point3<float>& p2, bool cull, float& t, float& u, float& v)
{
    const Point3<float> e1 = p1 - p0;
    const Point3<float> e2 = p2 - p0;
    const Point3<float> p = dir.cross(e2);
    const float det = e1.dot(p);
    if (cull ? !(det > 0.0f) : (det == 0.0f || det != det))
        return false;
    const float inv = 1.0f / det;
    const Point3<float> s = origin - p0;
    const float bu = s.dot(p) * inv;
    if (!(bu >= 0.0f && bu <= 1.0f))
        return false;
    const Point3<float> q = s.cross(e1);
    const float bv = dir.dot(q) * inv;
    if (!(bv >= 0.0f && bu + bv <= 1.0f))
        return false;
    const float bt = e2.dot(q) * inv;
    if (!(bt >= 0.0f))
        return false;
    t = bt;
    u = bu;
    v = bv;
    return true;
}

namespace {

// True when the projections on axis are strictly apart; a zero axis separates nothing.
bool separates(const Point3<float>& axis, const Point3<float> a[3], const Point3<float> b[3])
{
    const float a0 = axis.dot(a[0]), a1 = axis.dot(a[1]), a2 = axis.dot(a[2]);
    const float b0 = axis.dot(b[0]), b1 = axis.dot(b[1]), b2 = axis.dot(b[2]);
    const float amin = std::min({a0, a1, a2}), amax = std::max({a0, a1, a2});
    const float bmin = std::min({b0, b1, b2}), bmax = std::max({b0, b1, b2});
    return amax < bmin || bmax < amin;
}

}  // namespace

bool trianglesTouch(const Point3<float> a[3], const Point3<float> b[3])
{
    const Point3<float> ea[3] = {a[1] - a[0], a[2] - a[1], a[0] - a[2]};
    const Point3<float> eb[3] = {b[1] - b[0], b[2] - b[1], b[0] - b[2]};
    const Point3<float> na = ea[0].cross(ea[1]);
    const Point3<float> nb = eb[0].cross(eb[1]);
    if (separates(na, a, b) || separates(nb, a, b))
        return false;
    for (const auto& i : ea) {
        for (const auto& j : eb) {
            if (separates(i.cross(j), a, b))
                return false;
        }
    }
    // In-plane edge normals decide coplanar (and nearly coplanar) pairs.
    for (int k = 0; k < 3; ++k) {
        if (separates(na.cross(ea[k]), a, b) || separates(nb.cross(eb[k]), a, b))
            return false;
    }
    return true;
}

}  // namespace Opcode
