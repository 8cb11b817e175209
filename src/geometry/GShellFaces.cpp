// GShell: what is derived from the face list (face counts, face and vertex normals, tangents, colour
// conversions, triangulation and edge lists).

#include <algorithm>
#include <utility>

#include "geometry/GEdgeHash.h"
#include "geometry/GFaceLists.h"
#include "geometry/GShell.h"
#include "geometry/GShellCorners.h"
#include "geometry/GGluTessellator.h"
#include "geometry/GShellCounts.h"
#include "geometry/GTessCombiner.h"

namespace {

using gshell::inside;
using gshell::magnitude;

// The colour of outer face f, through the index map when there is one; false when it has none.
template <class T>
bool faceColorOf(const Array<T>& colorsOfFaces, const Array<int32_t>& colorIndex, int32_t f, T& color)
{
    int32_t entry = f;
    if (!colorIndex.isEmpty())
        entry = f >= 0 && f < colorIndex.getCount() ? colorIndex[f] : -1;
    if (entry < 0 || entry >= colorsOfFaces.getCount())
        return false;
    color = colorsOfFaces[entry];
    return true;
}

// new[i] = old[map[i]] for the faces of a triangulation; entries the old array lacks are zero.
template <class A>
A remapFaceEntries(const A& old, const Array<int32_t>& map)
{
    A remapped;
    remapped.resize(map.getCount(), true);
    auto* out = remapped.writableData();
    for (int32_t i = 0; i < map.getCount(); ++i) {
        if (map[i] >= 0 && map[i] < old.getCount())
            out[i] = old[map[i]];
    }
    return remapped;
}

}  // namespace

GShellCorners GShell::faceCorners() const
{
    return {vertices.data(), vertices.getCount()};
}

int32_t GShell::countFaces()
{
    const Array<int32_t>& list = checkedFaces();
    return ::countFaces(list.data(), list.getCount());
}

int32_t GShell::getFaceCount()
{
    const Array<int32_t>& list = checkedFaces();
    if (faceCount >= 1)
        return faceCount;
    int32_t outer = 0;
    int32_t triangles = 0;
    bool holes = false;
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t*, int32_t) {
        if (n < 0) {
            holes = true;
            return;
        }
        ++outer;
        if (n == 3)
            ++triangles;
    });
    faceCount = outer;
    // A triangle with holes still needs tessellating.
    if (triangles == outer && !holes)
        attributes |= kAttributeAllTriangles;
    if (holes)
        attributes |= kAttributeHoles;
    return faceCount;
}

void GShell::computeFaceNormals(bool withPlanes)
{
    pending &= ~kPendingFaceNormals;
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return;
    if (faceCount <= 0)
        faceCount = countFaces();
    if (faceCount < 1)
        return;
    faceNormals.resize(faceCount);
    if (withPlanes)
        facePlanes.free();
    // Records kept from an earlier call are computed again, for the faces there are now.
    if (withPlanes || !facePlanes.isEmpty())
        facePlanes.resize(faceCount, true);
    Point3<float>* normalsOut = faceNormals.writableData();
    FacePlaneRecord* planes = facePlanes.isEmpty() ? nullptr : facePlanes.writableData();
    const Point3<float>* points = vertices.data();
    // Shells whose vertices are tuples reach positions through the remap; a corner without a position is
    // left out of its face.
    Array<int32_t> remapStorage;
    const Array<int32_t>* remap = tessellationRemap(remapStorage);
    const int32_t positionCount = vertices.getCount();
    Array<int32_t> corners;
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
        if (n < 0)
            return;
        if (remap != nullptr) {
            corners.resize(0);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t c = v[i] >= 0 && v[i] < remap->getCount() ? (*remap)[v[i]] : -1;
                if (c >= 0 && c < positionCount)
                    corners.append(c);
            }
            n = corners.getCount();
            v = corners.data();
        }
        if (planes != nullptr)
            computeFacePlane(n, v, points, normalsOut[f], planes[f]);
        else
            normalsOut[f] = computeFaceNormal(n, v, points);
    });
    attributes |= kAttributeFaceNormalsComputed;
    if ((attributes & kAttributeFlipped) != 0) {
        for (int32_t f = 0; f < faceCount; ++f)
            normalsOut[f] = -normalsOut[f];
    }
}

int32_t GShell::getPlane(Plane& plane)
{
    const Array<int32_t>& list = checkedFaces();
    if (list.getCount() <= 3)
        return 0;
    const PointArray& normalsOfFaces = getFaceNormals();
    if (normalsOfFaces.isEmpty() || list[0] < 1)
        return 0;
    const Point3<float>* v = faceCorners().position(list[1]);
    if (v == nullptr)
        return 0;
    const Point3<float> n = normalsOfFaces[0].normalized();
    plane.normal = n;
    plane.d = -n.dot(*v);
    return faceCount == 1 || (attributes & kAttributePlanar) != 0 ? 1 : faceCount;
}

int32_t GShell::computeNormals()
{
    pending &= ~kPendingNormals;
    if (normals.isEmpty())
        changes |= kChangeFormat;
    const int32_t count = vertices.getCount();
    normals.resize(count, false, true);
    Point3<float>* out = normals.writableData();
    std::fill_n(out, count, Point3<float>{0.0f, 0.0f, 1.0f});
    changes |= kChangeVertexData;
    int32_t status = 0;
    const PointArray* normalsOfFaces = normalSources(status);
    if (normalsOfFaces == nullptr)
        return status;
    gshell::sumFaceNormals(checkedFaces(), faceCorners(), *normalsOfFaces, out, count);
    attributes |= kAttributeNormalsComputed;
    if ((attributes & kAttributeGeneratedTexCoords) != 0)
        pending |= kPendingTexGen;
    return 1;
}

const PointArray* GShell::normalSources(int32_t& status)
{
    const Array<int32_t>& list = checkedFaces();
    status = list.isEmpty() ? 0 : -1;
    if (list.isEmpty() || getFaceCount() < 1)
        return nullptr;
    const PointArray& normalsOfFaces = getFaceNormals();
    return normalsOfFaces.isEmpty() ? nullptr : &normalsOfFaces;
}

int32_t GShell::computeTangents(const PointArray& texCoords2d, PointArray& tangents, PointArray& binormals)
{
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return 0;
    if (getFaceCount() < 1)
        return -1;
    const GShellCorners corners = faceCorners();
    const int32_t count = corners.texCoordSpan(texCoords2d.getCount());
    tangents.resize(std::max(tangents.getCount(), count));
    binormals.resize(std::max(binormals.getCount(), count));
    Point3<float>* t = tangents.writableData();
    Point3<float>* b = binormals.writableData();
    std::fill_n(t, tangents.getCount(), Point3<float>{0.0f, 0.0f, 0.0f});
    std::fill_n(b, binormals.getCount(), Point3<float>{0.0f, 0.0f, 0.0f});
    gshell::sumFaceTangents(list, corners, texCoords2d, t, b);
    for (int32_t i = 0; i < tangents.getCount(); ++i)
        t[i].normalize();
    for (int32_t i = 0; i < binormals.getCount(); ++i)
        b[i].normalize();
    return 0;
}

int32_t GShell::buildTangents(PointArray& texCoords2d, PointArray& tangents, PointArray& binormals)
{
    computeTangents(texCoords2d, tangents, binormals);
    return 0;
}

int32_t GShell::flipNormals()
{
    attributes ^= kAttributeFlipped;
    for (PointArray* array : {&faceNormals, &normals}) {
        Point3<float>* p = array->writableData();
        for (int32_t i = 0; i < array->getCount(); ++i)
            p[i] = -p[i];
    }
    changes |= kChangeVertexData;
    return (attributes & kAttributeFlipped) != 0 ? 1 : 0;
}

int32_t GShell::faceColorsToVertexColors()
{
    return faceColorsToCorners(faceColors, colors);
}

int32_t GShell::faceColorsToVertexColorsRGBA()
{
    return faceColorsToCorners(faceColorsRGBA, colorsRGBA);
}

template <class A>
int32_t GShell::faceColorsToCorners(const A& colorsOfFaces, A& cornerColors)
{
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return 0;
    if (getFaceCount() < 1)
        return -1;
    if (colorsOfFaces.isEmpty()) {
        if (!cornerColors.isEmpty())
            changes |= kChangeFormat;
        cornerColors.free();
        changes |= kChangeVertexData;
        return -1;
    }
    const int32_t count = faceCorners().count();
    if (cornerColors.getCount() < count) {
        cornerColors.resize(count);
        changes |= kChangeFormat;
    }
    gshell::averageFaceColors(list, count, cornerColors, [&](int32_t f, typename A::value_type& color) {
        return faceColorOf(colorsOfFaces, faceColorIndex, f, color);
    });
    changes |= kChangeVertexData;
    return 1;
}

int32_t GShell::vertexColorsToFaceColors()
{
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty())
        return 0;
    if (getFaceCount() < 1 || colors.isEmpty())
        return -1;
    if (faceColors.getCount() < faceCount)
        faceColors.resize(faceCount);
    Array<Point3<float>> sums;
    sums.resize(faceCount, true);
    Array<int32_t> uses;
    uses.resize(faceCount, true);
    Point3<float>* sum = sums.writableData();
    int32_t* used = uses.writableData();
    const GShellCorners corners = faceCorners();
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
        if (!inside(f, faceCount))
            return;
        for (int32_t i = 0; i < magnitude(n); ++i) {
            const int32_t c = corners.color(v[i]);
            if (inside(c, colors.getCount())) {
                sum[f] += colors[c];
                ++used[f];
            }
        }
    });
    Point3<float>* out = faceColors.writableData();
    for (int32_t f = 0; f < faceCount; ++f)
        out[f] = used[f] > 0 ? sum[f] * (1.0f / static_cast<float>(used[f])) : Point3<float>{1.0f, 1.0f, 1.0f};
    // The colours are now one per face, not a palette.
    faceColorIndex.free();
    changes |= kChangeFaceData;
    return 1;
}

namespace {

// Vertices the tessellator makes where contours cross become vertex records of the shell, their normal,
// colour and texture coordinates weighted from the sources (indexed shells answer through their records).
class ShellCombiner final : public GTessCombiner {
public:
    explicit ShellCombiner(GShell& shell) : shell_(shell) {}

    int32_t combineVertex(const double position[3], const int32_t sources[4], const float weights[4]) override
    {
        ShellVertexRecord record{};
        record.position = {static_cast<float>(position[0]), static_cast<float>(position[1]),
                           static_cast<float>(position[2])};
        for (int32_t k = 0; k < 4; ++k) {
            if (weights[k] == 0.0f || sources[k] < 0)
                continue;
            ShellVertexIndexRecord index{-1, -1, -1, -1};
            shell_.getVertexIndexRecord(sources[k], index);
            if (index.normal >= 0 && index.normal < shell_.normals.getCount())
                record.normal += shell_.normals[index.normal] * weights[k];
            if (index.color >= 0 && index.color < shell_.colors.getCount())
                record.color += shell_.colors[index.color] * weights[k];
            for (int32_t set = 0; set < GShell::kMaxTexCoordSets; ++set) {
                // Indexed shells read every set at the tuple's texture index.
                const int32_t t = index.texCoord >= 0 ? index.texCoord : sources[k];
                if (t >= 0 && t < shell_.texCoords[set].getCount())
                    record.texCoords[set] += shell_.texCoords[set][t] * weights[k];
            }
        }
        const float length = record.normal.length();
        if (length > 0.0f)
            record.normal = record.normal * (1.0f / length);
        return shell_.appendVertexRecord(record);
    }

private:
    GShell& shell_;
};

}  // namespace

int32_t GShell::triangulate(Array<int32_t>& triangles, Array<int32_t>& faceMap, bool useTessellator,
                            const std::atomic<bool>* stop)
{
    triangles.resize(0);
    faceMap.resize(0);
    const Array<int32_t>& list = checkedFaces();
    getFaceCount();
    if ((attributes & kAttributeAllTriangles) != 0) {
        triangles.copyFrom(list);
        faceMap.resize(faceCount);
        int32_t* map = faceMap.writableData();
        for (int32_t f = 0; f < faceCount; ++f)
            map[f] = f;
    } else if (useTessellator || (attributes & (kAttributeHoles | kAttributeConcave)) != 0) {
        ShellCombiner combiner(*this);
        Array<int32_t> remapStorage;
        const Array<int32_t>* remap = tessellationRemap(remapStorage);
        tessellateFacesGuarded(list, vertices, remap, triangles, &faceMap, &combiner, stop);
    } else {
        const int64_t fanTriangles = countFanTriangles(list.data(), list.getCount());
        if (fanTriangles <= INT32_MAX / 4) {
            triangles.reserve(static_cast<int32_t>(4 * fanTriangles));
            faceMap.reserve(static_cast<int32_t>(fanTriangles));
        }
        forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
            for (int32_t k = 1; k + 1 < magnitude(n); ++k) {
                appendTriangleFace(triangles, v[0], v[k], v[k + 1]);
                faceMap.append(f);
            }
        });
    }
    return triangles.getCount() / 4;
}

int32_t GShell::triangulateInPlace(const std::atomic<bool>* stop)
{
    getFaceCount();
    if ((attributes & kAttributeAllTriangles) != 0)
        return -1;
    const bool edgesWereValid = (attributes & kAttributeEdgesValid) != 0 && edgeCount > 0;
    const bool flat = (attributes & kAttributeFlat) != 0;
    // Normals come from the polygons as they were before triangulation. A flat shell's triangles keep their
    // polygon's face normal and vertex normals it does not have yet follow from those when asked for; a
    // smooth shell keeps the vertex normals averaged over the polygons.
    if (flat)
        getFaceNormals();
    else
        getNormals();
    const bool normalsCurrent = !normals.isEmpty() && (pending & kPendingNormals) == 0;

    Array<int32_t> triangles;
    Array<int32_t> faceMap;
    triangulate(triangles, faceMap, true, stop);
    setFaceArray(triangles);
    updateState();
    if (normalsCurrent)
        pending &= ~kPendingNormals;
    attributes |= kAttributeAllTriangles;

    if (!faceColorIndex.isEmpty()) {
        // The colours are a palette: only the map follows the faces.
        Array<int32_t> index = remapFaceEntries(faceColorIndex, faceMap);
        int32_t* entries = index.writableData();
        for (int32_t i = 0; i < faceMap.getCount(); ++i) {
            if (faceMap[i] < 0 || faceMap[i] >= faceColorIndex.getCount())
                entries[i] = -1;
        }
        faceColorIndex = std::move(index);
        changes |= kChangeFaceData;
    } else {
        if (!faceColors.isEmpty())
            setFaceColors(remapFaceEntries(faceColors, faceMap));
        if (!faceColorsRGBA.isEmpty())
            setFaceColorArrayRGBA(remapFaceEntries(faceColorsRGBA, faceMap));
    }
    if (!faceNormals.isEmpty())
        setFaceNormalArray(remapFaceEntries(faceNormals, faceMap));
    facePlanes.free();
    if (edgesWereValid)
        attributes |= kAttributeEdgesValid;
    return 0;
}

int32_t GShell::buildEdges(bool fromFaces)
{
    const Array<int32_t>& list = checkedFaces();
    Array<int32_t> pairs;
    if (fromFaces) {
        facesToEdgePairs(list.data(), list.getCount(), !isPolylineShell(), pairs);
    } else {
        GEdgeHash hash;
        hash.init(getVertexCount());
        forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t) {
            const int32_t size = magnitude(n);
            if (size < 2)
                return;
            for (int32_t i = 0; i + 1 < size; ++i)
                hash.addEdge(v[i], v[i + 1]);
            hash.addEdge(v[size - 1], v[0]);
        });
        hash.listEdges(pairs);
    }
    const int32_t pairCount = pairs.getCount() / 2;
    setEdgesInPlace(pairCount, std::move(pairs));
    return 1;
}

int32_t GShell::buildEdgeFaces()
{
    const Array<int32_t>& list = checkedFaces();
    if (list.isEmpty()) {
        edgeFaces.free();
        return 0;
    }
    GEdgeHash hash;
    hash.init(getVertexCount());
    const bool closing = !isPolylineShell();
    forEachFace(list.data(), list.getCount(), [&](int32_t n, const int32_t* v, int32_t f) {
        const int32_t size = magnitude(n);
        if (size < 2)
            return;
        if (closing && v[size - 1] != v[0])
            hash.addFaceEdge(v[size - 1], v[0], f);
        for (int32_t i = 0; i + 1 < size; ++i) {
            if (v[i] != v[i + 1])
                hash.addFaceEdge(v[i], v[i + 1], f);
        }
    });
    return hash.exportEdgeFaces(edgeFaces);
}

int32_t GShell::findSilhouetteEdges(const Point3<float>& eye, bool allBoundary, Array<int32_t>& indexes)
{
    indexes.resize(0);
    const PointArray& normalsOfFaces = getFaceNormals();
    if (normalsOfFaces.isEmpty())
        return 0;
    if (edgeFaces.isEmpty())
        buildEdgeFaces();
    const int32_t faceNormalCount = normalsOfFaces.getCount();
    const GShellCorners corners = faceCorners();
    for (const EdgeFaceRecord& edge : edgeFaces) {
        bool chosen = false;
        if (edge.face2 >= 0) {
            const Point3<float>* p = corners.position(edge.a);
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
