#pragma once

// What a back end draws a shell from: a view of the shell's drawable arrays, handed to
// GRenderState::drawShell. The geometry kernel fills it; each back end draws it its own way, so the shell
// itself never calls a device. Derived data (normals, face normals, index lists, edges) is made current
// through the operations below, which the shell answers lazily; every operation refreshes the spans, so a
// span read before an operation must be read again after it.
//
// A vertex is either one entry of every per-vertex array (positions, normals, colours and texture sets
// share their numbering), or, for an indexed shell, a tuple of indexes into them (corner).

#include <cstdint>
#include <span>

#include "base/Array.h"
#include "base/BBox.h"
#include "base/GPoint.h"

class GVertexBuffer;

// The indexes of one vertex into the positions, normals, colours and texture-coordinate sets.
struct ShellVertexIndexRecord {
    int32_t vertex;
    int32_t normal;
    int32_t color;
    int32_t texCoord;
};

class GShellDrawData {
public:
    static constexpr int32_t kMaxTexCoordSets = 8;

    // How the faces are drawn: count-prefixed faces, the implicit quads of a grid (rows x columns
    // vertices, no face list), open polylines, or points.
    enum class Kind { faces, meshGrid, polyline, points };

    GShellDrawData(const GShellDrawData&) = delete;
    GShellDrawData& operator=(const GShellDrawData&) = delete;
    virtual ~GShellDrawData() = default;

    // Makes the vertex normals (normals) current, computing them when missing or stale.
    virtual void computeNormals() = 0;
    // Makes the face normals (faceNormals) current.
    virtual void computeFaceNormals() = 0;
    // Builds the index list (indices, primitiveKind) of a triangle list or a line list.
    virtual void buildIndexList(int32_t kind) = 0;
    // Drops the index list, so that the next one is built anew.
    virtual void clearIndexList() = 0;
    // Makes the edge list (edges) current.
    virtual void buildEdges() = 0;
    // The vertex pairs of the edges between faces turned towards and away from eye (with allBoundary also
    // the edges of one face); the number of indexes written.
    virtual int32_t findSilhouetteEdges(const Point3<float>& eye, bool allBoundary, Array<int32_t>& pairs) = 0;
    // The box of the vertices the faces use.
    virtual const BBox& boundingBox() = 0;
    // The device buffer now holds the shell's current data (bufferStale is cleared).
    virtual void bufferCurrent() = 0;

    // The indexes of vertex v; for an indexed shell v must be below tuples.size().
    ShellVertexIndexRecord corner(int32_t v) const
    {
        return indexed ? tuples[static_cast<size_t>(v)] : ShellVertexIndexRecord{v, v, v, v};
    }

    Kind kind = Kind::faces;
    // Vertices are the tuples (an indexed shell); else vertex v indexes every per-vertex array at v.
    bool indexed = false;
    // One normal per face: vertex normals do not smooth it.
    bool flat = false;
    // Vertices, tuples for an indexed shell.
    int32_t vertexCount = 0;
    std::span<const Point3<float>> positions;
    std::span<const Point3<float>> normals;
    std::span<const Point3<float>> colors;
    // Used when colors is empty.
    std::span<const Point4<float>> colorsRGBA;
    int32_t texCoordSetCount = 0;
    std::span<const Point3<float>> texCoords[kMaxTexCoordSets];
    // A generator fills the set with one coordinate per position: tuples read it at their vertex index.
    bool texCoordsByVertex[kMaxTexCoordSets] = {};
    // Components of each set's coordinates (2, or 3 for positions a generator placed in space).
    int32_t texCoordDimensions[kMaxTexCoordSets] = {2, 2, 2, 2, 2, 2, 2, 2};
    std::span<const ShellVertexIndexRecord> tuples;

    // The faces after the check of their indexes against the vertices.
    std::span<const int32_t> faces;
    std::span<const Point3<float>> faceNormals;
    std::span<const Point3<float>> faceColors;
    std::span<const Point4<float>> faceColorsRGBA;
    // When not empty, outer face f takes colour faceColors[faceColorIndex[f]] (or the RGBA one).
    std::span<const int32_t> faceColorIndex;
    // Triangle strips of the faces (empty when the shell keeps none).
    std::span<const int32_t> strips;
    // Vertex pairs.
    std::span<const int32_t> edges;
    std::span<const int32_t> indices;
    // kPrimitiveTriangleList, kPrimitiveLineList or kPrimitivePoints.
    int32_t primitiveKind = 0;
    // The grid of a meshGrid shell: columns, and the rows its vertices cover.
    int32_t meshColumns = 0;
    int32_t meshRows = 0;

    // The shell's counted device buffer, which the back end makes, refills and replaces.
    GVertexBuffer** deviceBuffer = nullptr;
    // The vertex data changed since the buffer was made (or no buffer was made yet).
    bool bufferStale = false;
    // Counts or formats changed: the buffer and the index list must be made anew.
    bool bufferRecreate = false;

protected:
    GShellDrawData() = default;
};
