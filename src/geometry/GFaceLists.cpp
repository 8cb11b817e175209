/*
 * Writes count-prefixed face lists and derives fan triangles, edge pairs, normals and planes from
 * them. The functions that read a whole list go through forEachFace and so share its early stop at
 * a truncated face; each visitor decides for itself what a negative count, a hole, means. The
 * normal and plane functions take the indexes of one face and look them up in the vertex array
 * without a range check, so the caller must pass valid ones.
 */
#include "geometry/GFaceLists.h"

#include <cmath>

void appendTriangleFace(Array<int32_t>& list, int32_t i0, int32_t i1, int32_t i2)
{
    const int32_t face[4] = {3, i0, i1, i2};
    list.appendItems(4, face);
}

void appendQuadFace(Array<int32_t>& list, int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int32_t face[5] = {4, a, b, c, d};
    list.appendItems(5, face);
}

void makeSingleFace(Array<int32_t>& list, int32_t n)
{
    // A negative n is treated as 0, which leaves a list holding one face without indexes; n = 3
    // gives 3, 0, 1, 2.
    if (n < 0)
        n = 0;
    list.resize(n + 1);
    int32_t* out = list.writableData();
    out[0] = n;
    for (int32_t i = 0; i < n; ++i)
        out[i + 1] = i;
}

int32_t countFaces(const int32_t* list, int32_t length)
{
    int32_t count = 0;
    forEachFace(list, length, [&](int32_t n, const int32_t*, int32_t) {
        if (n >= 0)
            ++count;
    });
    return count;
}

int64_t countFanTriangles(const int32_t* list, int32_t length)
{
    int64_t count = 0;
    forEachFace(list, length, [&](int32_t n, const int32_t*, int32_t) {
        // A hole counts by its magnitude: -5 adds 3, just as 5 does.
        const int64_t size = n < 0 ? -static_cast<int64_t>(n) : n;
        if (size >= 2)
            count += size - 2;
    });
    return count;
}

void facesToTriangleIndices(const int32_t* list, int32_t length, Array<int32_t>& out)
{
    forEachFace(list, length, [&](int32_t n, const int32_t* v, int32_t) {
        // Five indexes give (v0, v1, v2), (v0, v2, v3) and (v0, v3, v4). Holes and faces below
        // three indexes never enter the loop.
        for (int32_t k = 1; k + 1 < n; ++k) {
            const int32_t triangle[3] = {v[0], v[k], v[k + 1]};
            out.appendItems(3, triangle);
        }
    });
}

Point3<float> computeFaceNormal(int32_t n, const int32_t* indexes, const Point3<float>* vertices)
{
    if (n < 3)
        return {0.0f, 0.0f, 1.0f};
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const Point3<float>& a = vertices[indexes[i]];
        // The last vertex is paired with the first, which closes the outline.
        const Point3<float>& b = vertices[indexes[i + 1 < n ? i + 1 : 0]];
        // Each component sums to twice the area projected along its axis: a counter-clockwise unit
        // square in the xy plane gives z = 2, normalised to 1.
        x += (static_cast<double>(a.y) - b.y) * (static_cast<double>(a.z) + b.z);
        y += (static_cast<double>(a.z) - b.z) * (static_cast<double>(a.x) + b.x);
        z += (static_cast<double>(a.x) - b.x) * (static_cast<double>(a.y) + b.y);
    }
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0) {
        x /= length;
        y /= length;
        z /= length;
    }
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

int32_t computeFacePlane(int32_t n, const int32_t* indexes, const Point3<float>* vertices, Point3<float>& normal,
                         FacePlaneRecord& plane)
{
    if (n < 3) {
        normal = {0.0f, 0.0f, 1.0f};
        plane = {0.0f, 0 | (1u << 2)};
        return 0;
    }
    normal = computeFaceNormal(n, indexes, vertices);
    double cx = 0.0;
    double cy = 0.0;
    double cz = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const Point3<float>& p = vertices[indexes[i]];
        cx += p.x;
        cy += p.y;
        cz += p.z;
    }
    cx /= n;
    cy /= n;
    cz /= n;
    // Points p of the plane satisfy normal · p + d = 0, so a face at z = 2 with normal (0, 0, 1)
    // gets d = -2.
    plane.d = static_cast<float>(-(normal.x * cx + normal.y * cy + normal.z * cz));
    const float ax = std::fabs(normal.x);
    const float ay = std::fabs(normal.y);
    const float az = std::fabs(normal.z);
    // The axis with the largest normal component is dropped for projection. The two kept axes are
    // packed as two bits each, with x = 0, y = 1 and z = 2: normal (0.9, 0.1, 0.4) keeps y and z,
    // 1 + 8 = 9.
    if (ax > ay && ax > az)
        plane.axes = 1u | (2u << 2);
    else if (ay > ax && ay > az)
        plane.axes = 0u | (2u << 2);
    else
        plane.axes = 0u | (1u << 2);
    return 1;
}

int32_t facesToEdgePairs(const int32_t* list, int32_t length, bool closing, Array<int32_t>& out)
{
    out.resize(0);
    // Every index starts at most one pair, plus one closing pair per face: twice the list length at most.
    if (length > 0 && length <= INT32_MAX / 2)
        out.reserve(2 * length);
    forEachFace(list, length, [&](int32_t n, const int32_t* v, int32_t) {
        // Negative counts end here too, so holes add no pairs.
        if (n <= 1)
            return;
        for (int32_t i = 0; i + 1 < n; ++i) {
            const int32_t pair[2] = {v[i], v[i + 1]};
            out.appendItems(2, pair);
        }
        // A face that repeats its first index at the end is closed already; another pair would
        // join a vertex to itself.
        if (closing && v[n - 1] != v[0]) {
            const int32_t pair[2] = {v[n - 1], v[0]};
            out.appendItems(2, pair);
        }
    });
    out.resize(out.getCount(), false, true);
    return out.getCount();
}

int32_t facesToLineIndices(const int32_t* list, int32_t length, bool closing, Array<int32_t>& out)
{
    return facesToEdgePairs(list, length, closing, out);
}
