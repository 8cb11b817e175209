#include "geometry/GShellCorners.h"

namespace gshell {

void sumFaceNormals(const Array<int32_t>& list, const GShellCorners& corners, const PointArray& normalsOfFaces,
                    Point3<float>* out, int32_t count)
{
    std::fill_n(out, count, Point3<float>{0.0f, 0.0f, 0.0f});
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
        if (!inside(f, normalsOfFaces.getCount()))
            return;
        for (int32_t i = 0; i < magnitude(n); ++i) {
            const int32_t k = corners.normal(v[i]);
            if (inside(k, count))
                out[k] += normalsOfFaces[f];
        }
    });
    for (int32_t i = 0; i < count; ++i)
        out[i].normalize();
}

void sumFaceTangents(const Array<int32_t>& list, const GShellCorners& corners, const PointArray& texCoords2d,
                     Point3<float>* t, Point3<float>* b)
{
    const int32_t uvCount = texCoords2d.getCount();
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        const int32_t size = magnitude(n);
        for (int32_t k = 1; k + 1 < size; ++k) {
            const int32_t triangle[3] = {v[0], v[k], v[k + 1]};
            const Point3<float>* p[3] = {};
            int32_t uv[3] = {};
            bool usable = true;
            for (int32_t j = 0; j < 3 && usable; ++j) {
                p[j] = corners.position(triangle[j]);
                uv[j] = corners.texCoord(triangle[j]);
                usable = p[j] != nullptr && inside(uv[j], uvCount);
            }
            if (!usable)
                continue;
            Point3<float> tangent;
            Point3<float> binormal;
            triangleTangent(*p[0], *p[1], *p[2], texCoords2d[uv[0]], texCoords2d[uv[1]], texCoords2d[uv[2]], tangent,
                            binormal);
            for (const int32_t i : uv) {
                t[i] += tangent;
                b[i] += binormal;
            }
        }
    });
}

void triangleTangent(const Point3<float>& p0, const Point3<float>& p1, const Point3<float>& p2,
                     const Point3<float>& uv0, const Point3<float>& uv1, const Point3<float>& uv2,
                     Point3<float>& tangent, Point3<float>& binormal)
{
    const Point3<float> e1 = p1 - p0;
    const Point3<float> e2 = p2 - p0;
    const float du1 = uv1.x - uv0.x;
    const float dv1 = uv1.y - uv0.y;
    const float du2 = uv2.x - uv0.x;
    const float dv2 = uv2.y - uv0.y;
    const float determinant = du1 * dv2 - dv1 * du2;
    const float r = determinant != 0.0f ? 1.0f / determinant : 1.0f;
    tangent = (e1 * dv2 - e2 * dv1) * r;
    binormal = -((e1 * du2 - e2 * du1) * r);
}

}  // namespace gshell
