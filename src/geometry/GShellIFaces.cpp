// GShellI: what is derived from the face list through the tuples (the first face's plane, face and vertex
// normals, tangents, colour conversions and silhouettes).

#include <algorithm>

#include "base/BBox.h"
#include "geometry/GFaceLists.h"
#include "geometry/GShellCounts.h"
#include "geometry/GShellI.h"

namespace {

using gshell::magnitude;
using gshell::inside;

}  // namespace

int32_t GShellI::getPlane(Plane& plane)
{
    const Array<int32_t>& list = checkedFaces();
    if (list.getCount() <= 3)
        return 0;
    const PointArray& normalsOfFaces = getFaceNormals();
    if (normalsOfFaces.isEmpty() || list[0] < 1)
        return 0;
    const Point3<float>* v = tuplePosition(list[1]);
    if (v == nullptr)
        return 0;
    const Point3<float> n = normalsOfFaces[0].normalized();
    plane.normal = n;
    plane.d = -n.dot(*v);
    return faceCount == 1 || (attributes & kAttributePlanar) != 0 ? 1 : faceCount;
}

int32_t GShellI::computeNormals()
{
    pending &= ~kPendingNormals;
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return 0;
    if (getFaceCount() < 1)
        return -1;
    const PointArray& normalsOfFaces = getFaceNormals();
    if (normalsOfFaces.isEmpty())
        return -1;
    // Normal indexes come from builders; one past every tuple, position and face cannot be needed, so a
    // stray large index does not size the array.
    const int32_t limit = std::max({tuples.getCount(), vertices.getCount(), faceCount, normals.getCount()});
    const int32_t count = std::min(getCachedCounts()[1], limit);
    if (count != normals.getCount())
        changes |= kChangeFormat;
    normals.resize(count, false, true);
    if (normals.isEmpty())
        return -1;
    Point3<float>* out = normals.writableData();
    std::fill_n(out, count, Point3<float>{0.0f, 0.0f, 0.0f});
    const int32_t tupleCount = tuples.getCount();
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
        if (!inside(f, normalsOfFaces.getCount()))
            return;
        for (int32_t i = 0; i < magnitude(n); ++i) {
            if (!inside(v[i], tupleCount))
                continue;
            const int32_t k = tuples[v[i]].normal;
            if (inside(k, count))
                out[k] += normalsOfFaces[f];
        }
    });
    for (int32_t i = 0; i < count; ++i)
        out[i].normalize();
    changes |= kChangeVertexData;
    attributes |= kAttributeNormalsComputed;
    if ((attributes & kAttributeGeneratedTexCoords) != 0)
        pending |= kPendingTexGen;
    return 1;
}

namespace {

// The tangent and binormal of triangle (i0, i1, i2) of positions p and texture coordinates uv; a zero
// texture-space determinant counts as 1.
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

}  // namespace

int32_t GShellI::computeTangents(const PointArray& texCoords2d, PointArray& tangents, PointArray& binormals)
{
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return 0;
    if (getFaceCount() < 1)
        return -1;
    const int32_t uvCount = texCoords2d.getCount();
    tangents.resize(std::max(tangents.getCount(), uvCount));
    binormals.resize(std::max(binormals.getCount(), uvCount));
    Point3<float>* t = tangents.writableData();
    Point3<float>* b = binormals.writableData();
    std::fill_n(t, tangents.getCount(), Point3<float>{0.0f, 0.0f, 0.0f});
    std::fill_n(b, binormals.getCount(), Point3<float>{0.0f, 0.0f, 0.0f});
    const int32_t tupleCount = tuples.getCount();
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        const int32_t size = magnitude(n);
        for (int32_t k = 1; k + 1 < size; ++k) {
            const int32_t corners[3] = {v[0], v[k], v[k + 1]};
            const Point3<float>* p[3] = {};
            int32_t uv[3] = {};
            bool usable = true;
            for (int32_t j = 0; j < 3 && usable; ++j) {
                p[j] = tuplePosition(corners[j]);
                uv[j] = inside(corners[j], tupleCount) ? tuples[corners[j]].texCoord : -1;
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
    for (int32_t i = 0; i < tangents.getCount(); ++i)
        t[i].normalize();
    for (int32_t i = 0; i < binormals.getCount(); ++i)
        b[i].normalize();
    return 0;
}

int32_t GShellI::buildTangents(PointArray& texCoords2d, PointArray& tangents, PointArray& binormals)
{
    const Array<int32_t>& list = checkedFaces();
    const int32_t tupleCount = tuples.getCount();
    const int64_t triangleCount = countFanTriangles(list.data(), list.getCount());
    if (triangleCount > INT32_MAX / 4)
        return -1;
    Array<ShellVertexIndexRecord> split;
    split.reserve(static_cast<int32_t>(3 * triangleCount));
    Array<int32_t> splitFaces;
    splitFaces.reserve(static_cast<int32_t>(4 * triangleCount));
    PointArray splitUv;
    splitUv.reserve(static_cast<int32_t>(3 * triangleCount));
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
        const int32_t size = magnitude(n);
        for (int32_t k = 2; k < size; ++k) {
            const int32_t first = split.getCount();
            for (const int32_t corner : {v[0], v[k - 1], v[k]}) {
                ShellVertexIndexRecord copy = inside(corner, tupleCount) ? tuples[corner]
                                                                         : ShellVertexIndexRecord{0, 0, 0, 0};
                const int32_t old = copy.texCoord;
                copy.texCoord = split.getCount();
                split.append(copy);
                splitUv.append(inside(old, texCoords2d.getCount()) ? texCoords2d[old] : Point3<float>{});
            }
            appendTriangleFace(splitFaces, first, first + 1, first + 2);
        }
    });
    texCoords2d = std::move(splitUv);
    setTupleArray(split);
    setFaceArray(splitFaces);

    const int32_t count = split.getCount();
    tangents.resize(count, true, true);
    binormals.resize(count, true, true);
    Point3<float>* t = tangents.writableData();
    Point3<float>* b = binormals.writableData();
    for (int32_t k = 0; k + 2 < count; k += 3) {
        const Point3<float>* p[3] = {tuplePosition(k), tuplePosition(k + 1), tuplePosition(k + 2)};
        if (p[0] == nullptr || p[1] == nullptr || p[2] == nullptr)
            continue;
        Point3<float> tangent;
        Point3<float> binormal;
        triangleTangent(*p[0], *p[1], *p[2], texCoords2d[k], texCoords2d[k + 1], texCoords2d[k + 2], tangent,
                        binormal);
        for (int32_t j = k; j < k + 3; ++j) {
            t[j] = tangent.normalized();
            b[j] = binormal.normalized();
        }
    }
    return 0;
}

namespace {

// Face colours spread over the tuples (each tuple's colour index becomes its own number) and averaged.
template <class A>
int32_t spreadOverTuples(const Array<int32_t>& list, const A& colorsOfFaces, A& out,
                         Array<ShellVertexIndexRecord>& tuples)
{
    const int32_t count = tuples.getCount();
    const bool grew = out.getCount() < count;
    if (grew)
        out.resize(count);
    auto* c = out.writableData();
    std::fill_n(c, out.getCount(), typename A::value_type{});
    ShellVertexIndexRecord* t = tuples.writableData();
    for (int32_t i = 0; i < count; ++i)
        t[i].color = i;
    Array<int32_t> uses;
    uses.resize(count, true);
    int32_t* used = uses.writableData();
    constexpr int32_t kComponents = sizeof(typename A::value_type) / sizeof(float);
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
        if (!inside(f, colorsOfFaces.getCount()))
            return;
        for (int32_t i = 0; i < magnitude(n); ++i) {
            if (!inside(v[i], count))
                continue;
            for (int32_t k = 0; k < kComponents; ++k)
                c[v[i]][k] += colorsOfFaces[f][k];
            ++used[v[i]];
        }
    });
    for (int32_t i = 0; i < count; ++i) {
        if (used[i] == 0)
            continue;
        const float scale = 1.0f / static_cast<float>(used[i]);
        for (int32_t k = 0; k < kComponents; ++k)
            c[i][k] *= scale;
    }
    return grew ? 1 : 0;
}

}  // namespace

int32_t GShellI::faceColorsToVertexColors()
{
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return 0;
    if (getFaceCount() < 1 || faceColors.isEmpty())
        return -1;
    if (spreadOverTuples(list, faceColors, colors, tuples) != 0)
        changes |= kChangeFormat;
    changes |= kChangeVertexData;
    return 1;
}

int32_t GShellI::faceColorsToVertexColorsRGBA()
{
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return 0;
    if (getFaceCount() < 1 || faceColorsRGBA.isEmpty())
        return -1;
    if (spreadOverTuples(list, faceColorsRGBA, colorsRGBA, tuples) != 0)
        changes |= kChangeFormat;
    changes |= kChangeVertexData;
    return 1;
}

int32_t GShellI::vertexColorsToFaceColors()
{
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return 0;
    if (getFaceCount() < 1 || colors.isEmpty())
        return -1;
    if (faceColors.getCount() < faceCount)
        faceColors.resize(faceCount);
    PointArray sums;
    sums.resize(faceCount, true);
    Array<int32_t> uses;
    uses.resize(faceCount, true);
    Point3<float>* sum = sums.writableData();
    int32_t* used = uses.writableData();
    const int32_t tupleCount = tuples.getCount();
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
        if (!inside(f, faceCount))
            return;
        for (int32_t i = 0; i < magnitude(n); ++i) {
            if (!inside(v[i], tupleCount))
                continue;
            const int32_t c = tuples[v[i]].color;
            if (inside(c, colors.getCount())) {
                sum[f] += colors[c];
                ++used[f];
            }
        }
    });
    Point3<float>* out = faceColors.writableData();
    for (int32_t f = 0; f < faceCount; ++f)
        out[f] = used[f] > 0 ? sum[f] * (1.0f / static_cast<float>(used[f])) : Point3<float>{1.0f, 1.0f, 1.0f};
    faceColorIndex.free();
    changes |= kChangeFaceData;
    return 1;
}

int32_t GShellI::findSilhouetteEdges(const Point3<float>& eye, bool allBoundary, Array<int32_t>& indexes)
{
    indexes.resize(0);
    const PointArray& normalsOfFaces = getFaceNormals();
    if (normalsOfFaces.isEmpty())
        return 0;
    if (edgeFaces.isEmpty())
        buildEdgeFaces();
    const int32_t faceNormalCount = normalsOfFaces.getCount();
    for (const EdgeFaceRecord& edge : edgeFaces) {
        bool chosen = false;
        if (edge.face2 >= 0) {
            const Point3<float>* p = tuplePosition(edge.a);
            if (p == nullptr || !inside(edge.face1, faceNormalCount) || edge.face2 >= faceNormalCount)
                continue;
            const Point3<float> toEye = (eye - *p).normalized();
            chosen = normalsOfFaces[edge.face1].dot(toEye) * normalsOfFaces[edge.face2].dot(toEye) <= 0.0f;
        } else {
            chosen = allBoundary;
        }
        if (chosen) {
            const int32_t pair[2] = {edge.a, edge.b};
            indexes.appendItems(2, pair);
        }
    }
    return indexes.getCount();
}
