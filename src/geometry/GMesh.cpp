/*
 * Implements a shell whose vertices form a grid, stored row by row, with its quads implied by the
 * column and row counts. While no face list is stored, counts, normals and bounds come straight
 * from the grid; once one is, those methods turn to GShell. coveredRows and cellCount are the
 * common basis, so vertices missing from the last rows never lead to reads past the array. Cell
 * normals are stored row by row too, cell (r, c) at r * (columns - 1) + c, and computeNormals
 * depends on that order.
 */
#include "geometry/GMesh.h"

#include <algorithm>

#include "geometry/GFaceLists.h"
#include "geometry/GPatternFaces.h"
#include "traversal/GShellDrawData.h"

RT_DEFINE_TYPE(GMesh, GShell)

void GMesh::describeDrawing(GShellDrawData& data)
{
    GShell::describeDrawing(data);
    // With a stored list the base description already fits; the grid form is only for implied
    // faces.
    if (!faces.isEmpty())
        return;
    data.kind = GShellDrawData::Kind::meshGrid;
    data.meshColumns = getColumns();
    data.meshRows = coveredRows();
}

GMesh::GMesh() : GMesh(0, 0, nullptr) {}

GMesh::GMesh(int32_t columns, int32_t rows, const Point3<float>* points)
{
    // The product is checked in 64 bits: 70000 by 70000 is 4.9 billion, beyond int32_t, and gives
    // an empty grid.
    if (columns < 0 || rows < 0 || int64_t(columns) * rows > INT32_MAX)
        columns = rows = 0;
    columns_ = columns;
    rows_ = rows;
    setVertices(columns * rows, points);
}

GMesh::~GMesh() = default;

int32_t GMesh::coveredRows() const
{
    if (columns_ < 1)
        return 0;
    // Only rows completely filled with vertices count: 4 columns, 3 rows and 10 vertices give
    // min(3, 10 / 4) = 2.
    return std::min(rows_, getVertexCount() / columns_);
}

int32_t GMesh::cellCount() const
{
    const int32_t rows = coveredRows();
    if (rows < 2 || columns_ < 2)
        return 0;
    // Cells lie between neighbouring rows and columns: 4 columns and 3 rows make 2 * 3 = 6.
    const int64_t cells = int64_t(rows - 1) * (columns_ - 1);
    return cells <= INT32_MAX ? static_cast<int32_t>(cells) : 0;
}

// The result can be this very object, a separate shell with the quads written out, or null for any
// other type, so callers must not assume they got a copy.
GvNode* GMesh::asType(RTType type, bool withAttributes)
{
    if (type == classType())
        return this;
    if (!(type == GShell::classType()))
        return nullptr;
    Array<int32_t> quads;
    getFaceList(quads);
    GShell* shell = constructWithFaces(vertices.getCount(), vertices.data(), quads.getCount(), quads.data());
    if (withAttributes) {
        shell->setNormalArray(normals);
        shell->setColorArray(colors);
        if (!faceNormals.isEmpty())
            shell->setFaceNormalArray(faceNormals);
        if (!faceColors.isEmpty())
            shell->setFaceColors(faceColors);
        for (int32_t set = 0; set < kMaxTexCoordSets; ++set) {
            if (!texCoords[set].isEmpty())
                shell->setTexCoordArray(set, texCoords[set], getTexCoordDimension(set));
        }
    }
    return shell;
}

// A null target gets a new mesh, and a mesh target takes over the grid size. Any other shell
// cannot express a grid and receives explicit quads.
GShell* GMesh::copyGeometry(GShell* target) const
{
    if (target == nullptr)
        return new GMesh(columns_, rows_, vertices.data());
    if (GMesh* mesh = rtCast<GMesh>(target)) {
        mesh->columns_ = columns_;
        mesh->rows_ = rows_;
        mesh->setVertexArray(vertices);
        // A stored face list would take precedence over the new grid, so it is dropped.
        mesh->setFaces(0, nullptr);
        return mesh;
    }
    Array<int32_t> quads;
    getFaceList(quads);
    target->setVertexArray(vertices);
    target->setFaceArray(quads);
    return target;
}

void GMesh::computeUsedBBox(BBox& box)
{
    if (!checkedFaces().isEmpty()) {
        GShell::computeUsedBBox(box);
        return;
    }
    if (cellCount() < 1) {
        bbox.setEmpty();
        return;
    }
    // Vertices after the last complete row belong to no cell and are left out: with 4 columns and
    // 10 vertices, the first 8 count.
    box.setFromPoints(coveredRows() * columns_, vertices.data());
}

int32_t GMesh::countFaces()
{
    if (!checkedFaces().isEmpty())
        return GShell::countFaces();
    return cellCount();
}

int32_t GMesh::getFaceCount()
{
    // A stored list is counted by the shell, which also notes whether it is all triangles or has holes.
    faceCount = 0;
    if (!checkedFaces().isEmpty())
        return GShell::getFaceCount();
    faceCount = countFaces();
    return faceCount;
}

// Generated from the grid on every call; a stored face list is not consulted.
int32_t GMesh::getFaceList(Array<int32_t>& list) const
{
    return makeGridFaces(coveredRows(), columns_, true, list);
}

int32_t GMesh::triangulate(Array<int32_t>& triangles, Array<int32_t>& faceMap, bool, const std::atomic<bool>*)
{
    makeGridFaces(coveredRows(), columns_, false, triangles);
    // Each triangle takes four integers, its count and three indexes.
    const int32_t count = triangles.getCount() / 4;
    faceMap.resize(count);
    int32_t* map = faceMap.writableData();
    for (int32_t i = 0; i < count; ++i)
        map[i] = i / 2;
    return count;
}

void GMesh::computeFaceNormals(bool withPlanes)
{
    if (!checkedFaces().isEmpty()) {
        GShell::computeFaceNormals(withPlanes);
        return;
    }
    faceCount = countFaces();
    // Cleared before the early return, so an empty grid does not stay pending.
    pending &= ~kPendingFaceNormals;
    if (faceCount < 1)
        return;
    // Arrays of another count (given from outside or left from another grid) are made to fit.
    if (faceNormals.getCount() != faceCount)
        faceNormals.resize(faceCount, true);
    // Planes are created only on request, but existing ones are resized and refilled along with
    // the normals.
    if ((withPlanes && facePlanes.isEmpty()) || (!facePlanes.isEmpty() && facePlanes.getCount() != faceCount))
        facePlanes.resize(faceCount, true);
    Point3<float>* normalsOut = faceNormals.writableData();
    FacePlaneRecord* planes = facePlanes.isEmpty() ? nullptr : facePlanes.writableData();
    const Point3<float>* points = vertices.data();
    const int32_t rows = coveredRows();
    int32_t f = 0;
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < columns_; ++c, ++f) {
            const int32_t a = r * columns_ + c;
            // The corner order decides which way the normal points. With 4 columns the first cell
            // is 4, 0, 1, 5; if x grows along the columns and y along the rows, its normal is +z.
            const int32_t cell[4] = {a + columns_, a, a + 1, a + columns_ + 1};
            FacePlaneRecord plane{};
            computeFacePlane(4, cell, points, normalsOut[f], plane);
            if (planes != nullptr)
                planes[f] = plane;
        }
    }
    attributes |= kAttributeFaceNormalsComputed;
    if ((attributes & kAttributeFlipped) != 0) {
        for (int32_t i = 0; i < faceCount; ++i)
            normalsOut[i] = -normalsOut[i];
    }
}

int32_t GMesh::computeNormals()
{
    const int32_t cells = cellCount();
    // A face list other than the grid's own quads has its own face order: the shell's sums apply.
    if (!checkedFaces().isEmpty() && GShell::countFaces() != cells)
        return GShell::computeNormals();
    faceCount = countFaces();
    pending &= ~kPendingNormals;
    if (faceCount < 1)
        return -1;
    if (faceNormals.getCount() != cells)
        computeFaceNormals(false);
    // Checked again because computeFaceNormals may have gone to the shell or found no faces; the
    // loops below index one normal per cell.
    if (faceNormals.getCount() != cells)
        return -1;
    const int32_t count = vertices.getCount();
    if (normals.getCount() != count) {
        normals.resize(count, true);
        changes |= kChangeFormat;
    }
    changes |= kChangeVertexData;
    Point3<float>* out = normals.writableData();
    const Point3<float>* cellNormals = faceNormals.data();
    const int32_t rows = coveredRows();
    const int32_t cellColumns = columns_ - 1;
    for (int32_t r = 0; r < rows; ++r) {
        // Clamping keeps the four neighbouring cells inside the grid, so border vertices repeat
        // cells. With 4 columns and 3 rows, vertex (0, 1) sums cells 0, 1, 0, 1, and a corner sums
        // one cell four times; normalising cancels the repetition.
        const int32_t above = std::max(r - 1, 0);
        const int32_t below = std::min(r, rows - 2);
        for (int32_t c = 0; c < columns_; ++c) {
            const int32_t left = std::max(c - 1, 0);
            const int32_t right = std::min(c, cellColumns - 1);
            Point3<float> sum = cellNormals[above * cellColumns + left];
            sum += cellNormals[above * cellColumns + right];
            sum += cellNormals[below * cellColumns + left];
            sum += cellNormals[below * cellColumns + right];
            sum.normalize();
            out[r * columns_ + c] = sum;
        }
    }
    attributes |= kAttributeNormalsComputed;
    if ((attributes & kAttributeGeneratedTexCoords) != 0)
        pending |= kPendingTexGen;
    return 0;
}

int32_t GMesh::computeDefaultTexCoords(int32_t count, Point3<float>* out)
{
    if (out == nullptr)
        return 0;
    const int32_t rows = coveredRows();
    // Without columns this is 0, so the loop never divides by columns_.
    const int32_t n = std::clamp(count, 0, rows * columns_);
    // A single row or column has nothing to span: it maps to 0.
    const float uSpan = columns_ > 1 ? static_cast<float>(columns_ - 1) : 1.0f;
    const float vSpan = rows_ > 1 ? static_cast<float>(rows_ - 1) : 1.0f;
    // With 4 columns and 3 rows, vertex 6 is column 2 of row 1 and gets (2/3, 1/2, 0).
    for (int32_t i = 0; i < n; ++i)
        out[i] = {static_cast<float>(i % columns_) / uSpan, static_cast<float>(i / columns_) / vSpan, 0.0f};
    return n;
}

int32_t GMesh::writeVrml(AStream& stream, bool vrml2)
{
    if (!faces.isEmpty())
        return GShell::writeVrml(stream, vrml2);
    // The shell's writer works from a stored face list, so the quads are stored for the duration
    // of the call.
    buildFaces();
    const int32_t result = GShell::writeVrml(stream, vrml2);
    // Left in place, the list would make later calls treat the mesh as a shell with explicit
    // faces.
    setFaceArray(Array<int32_t>());
    faceCount = 0;
    return result;
}

void GMesh::buildFaces()
{
    Array<int32_t> quads;
    getFaceList(quads);
    setFaceArray(quads);
    faceCount = 0;
    getFaceCount();
    // Normals of another count cannot be matched to the faces one to one, so they are released.
    if (!faceNormals.isEmpty() && faceNormals.getCount() != faceCount)
        faceNormals.free();
}
