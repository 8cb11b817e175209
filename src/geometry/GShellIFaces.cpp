// GShellI: what the face list gives through the tuples where a plain shell's walk does not fit (vertex
// normals sized by the normal indexes, split tangents, face colours spread over tuples).

#include <algorithm>

#include "base/BBox.h"
#include "geometry/GFaceLists.h"
#include "geometry/GShellCorners.h"
#include "geometry/GShellCounts.h"
#include "geometry/GShellI.h"

namespace {

using gshell::magnitude;
using gshell::inside;

}  // namespace

GShellCorners GShellI::faceCorners() const
{
    return {vertices.data(), vertices.getCount(), tuples.data(), tuples.getCount()};
}

int32_t GShellI::computeNormals()
{
    // Cleared ahead of the early returns, so a call that finds no face normals does not leave the
    // request standing.
    pending &= ~kPendingNormals;
    int32_t status = 0;
    const PointArray* normalsOfFaces = normalSources(status);
    if (normalsOfFaces == nullptr)
        return status;
    // Normal indexes come from builders; one past every tuple, position and face cannot be needed, so a
    // stray large index does not size the array.
    const int32_t limit = std::max({tuples.getCount(), vertices.getCount(), faceCount, normals.getCount()});
    // The cached count is the largest normal index plus one. With 8 tuples, 6 positions, 4 faces
    // and no normals yet, an index of 999 asks for 1000 entries but gets 8, and the tuple holding
    // it then points past the array.
    const int32_t count = std::min(getCachedCounts()[1], limit);
    if (count != normals.getCount())
        changes |= kChangeFormat;
    normals.resize(count, false, true);
    if (normals.isEmpty())
        return -1;
    Point3<float>* out = normals.writableData();
    gshell::sumFaceNormals(checkedFaces(), faceCorners(), *normalsOfFaces, out, count);
    changes |= kChangeVertexData;
    attributes |= kAttributeNormalsComputed;
    // Generated texture coordinates are asked for again once the normals have changed.
    if ((attributes & kAttributeGeneratedTexCoords) != 0)
        pending |= kPendingTexGen;
    return 1;
}

int32_t GShellI::buildTangents(PointArray& texCoords2d, PointArray& tangents, PointArray& binormals)
{
    const Array<int32_t>& list = checkedFaces();
    const int32_t tupleCount = tuples.getCount();
    const int64_t triangleCount = countFanTriangles(list.data(), list.getCount());
    // Each triangle takes four face-list entries, its count and three corners, so the limit on 4 *
    // triangleCount also covers the 3 * triangleCount tuples.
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
        // Fans the face from its first corner: a quad a, b, c, d gives a, b, c and a, c, d, six
        // new tuples in all.
        for (int32_t k = 2; k < size; ++k) {
            const int32_t first = split.getCount();
            for (const int32_t corner : {v[0], v[k - 1], v[k]}) {
                // A stray corner still yields a tuple, since the steps below rely on three tuples
                // per triangle.
                ShellVertexIndexRecord copy = inside(corner, tupleCount) ? tuples[corner]
                                                                         : ShellVertexIndexRecord{0, 0, 0, 0};
                // The old index must be saved before it is replaced by the place where splitUv
                // gets its next entry; both arrays grow in step.
                const int32_t old = copy.texCoord;
                copy.texCoord = split.getCount();
                split.append(copy);
                splitUv.append(inside(old, texCoords2d.getCount()) ? texCoords2d[old] : Point3<float>{});
            }
            appendTriangleFace(splitFaces, first, first + 1, first + 2);
        }
    });
    // Replaced only after the walk, which still reads the old coordinates, tuples and face list.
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
        gshell::triangleTangent(*p[0], *p[1], *p[2], texCoords2d[k], texCoords2d[k + 1], texCoords2d[k + 2],
                                tangent, binormal);
        for (int32_t j = k; j < k + 3; ++j) {
            // The three corners share one tangent and binormal; nothing is averaged with
            // neighbouring triangles.
            t[j] = tangent.normalized();
            b[j] = binormal.normalized();
        }
    }
    return 0;
}

int32_t GShellI::faceColorsToVertexColors()
{
    return takeOwnColors(GShell::faceColorsToVertexColors());
}

int32_t GShellI::faceColorsToVertexColorsRGBA()
{
    return takeOwnColors(GShell::faceColorsToVertexColorsRGBA());
}

int32_t GShellI::takeOwnColors(int32_t result)
{
    if (result > 0) {
        // The base class has just stored one colour per tuple, so colour i belongs to tuple i and
        // the old colour indexes no longer apply.
        ShellVertexIndexRecord* t = tuples.writableData();
        for (int32_t i = 0; i < tuples.getCount(); ++i)
            t[i].color = i;
    }
    return result;
}
