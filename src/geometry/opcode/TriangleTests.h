#pragma once

// The exact primitive tests the colliders run at the leaves; tests compare the trees against them.

#include "base/GPoint.h"

namespace Opcode {

// Ray origin + t * dir against the triangle (p0, p1, p2). On a hit, t, and the barycentric u, v with
// hit point = p0 (1 - u - v) + p1 u + p2 v. With cull set, triangles whose front (counter-clockwise
// side) faces away from the ray are skipped.
bool rayTriangle(const Point3<float>& origin, const Point3<float>& dir, const Point3<float>& p0,
                 const Point3<float>& p1, const Point3<float>& p2, bool cull, float& t, float& u, float& v);

// Whether two triangles touch or overlap (separating-axis test; touching counts).
bool trianglesTouch(const Point3<float> a[3], const Point3<float> b[3]);

}  // namespace Opcode
