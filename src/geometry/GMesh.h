#pragma once

// A grid of rows x columns vertices (vertex (r, c) is r x columns + c) whose faces are the implicit quads
// of its cells while its face list is empty: elevation grids and evaluated surfaces. Only the rows the
// vertices cover take part, so a mesh given fewer vertices than its grid never reads past them.

#include <cstdint>

#include "geometry/GShell.h"

class GMesh : public GShell {
    RT_DECLARE_TYPE(GMesh);

    GMesh();
    // Copies rows x columns points as the vertices (none for a negative or too large grid).
    GMesh(int32_t columns, int32_t rows, const Point3<float>* points);

    int32_t getColumns() const { return columns_; }
    int32_t getRows() const { return rows_; }
    // The rows whose vertices exist (at most getRows()).
    int32_t coveredRows() const;
    // The grid cells over the covered rows.
    int32_t cellCount() const;

    // The mesh itself for its own type; for GShell a new shell (no reference taken) with the grid quads
    // and the vertices, with withAttributes also the normals, colours, face data and texture sets.
    GvNode* asType(RTType type, bool withAttributes) override;

    // Into a mesh target rows, columns and vertices (its face list cleared, so it follows the new grid);
    // into another shell the vertices and the grid quads; without target a new mesh.
    GShell* copyGeometry(GShell* target) const override;
    // The box of the covered grid while the face list is empty.
    void computeUsedBBox(BBox& box) override;
    int32_t countFaces() override;
    // Counted again on every call.
    int32_t getFaceCount() override;
    // The grid quads, whatever the face list holds.
    int32_t getFaceList(Array<int32_t>& list) const override;
    // Two triangles per cell; triangle i belongs to cell i / 2.
    int32_t triangulate(Array<int32_t>& triangles, Array<int32_t>& faceMap, bool useTessellator,
                        const std::atomic<bool>* stop = nullptr) override;
    // Per cell over (r + 1, c), (r, c), (r, c + 1), (r + 1, c + 1) while the face list is empty.
    void computeFaceNormals(bool withPlanes) override;
    // Each vertex takes the normalised sum of its four cells, clamped to the grid; 0, -1 without cells.
    int32_t computeNormals() override;
    // (c / (columns - 1), r / (rows - 1), 0), row by row.
    int32_t computeDefaultTexCoords(int32_t count, Point3<float>* out) override;

    // Over the grid quads, stored as the face list first when there is none.
    int32_t buildCollisionModel(const std::atomic<bool>* stop = nullptr) override;
    // Stores the grid quads as the face list; face normals of another count are cleared.
    void buildFaces();
    // The dump of the grid's quads; an implicit grid stays implicit afterwards.
    int32_t writeVrml(AStream& stream, bool vrml2) override;

    // Drawn as a grid (quad strips, a line strip per row) while the face list is empty.
    void describeDrawing(GShellDrawData& data) override;

protected:
    ~GMesh() override;

    // The grid shape alone, for meshes that fill their vertices themselves.
    void setGrid(int32_t columns, int32_t rows)
    {
        columns_ = columns;
        rows_ = rows;
    }

private:
    int32_t columns_ = 0;
    int32_t rows_ = 0;
};
