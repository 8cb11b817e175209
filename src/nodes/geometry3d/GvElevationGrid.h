#pragma once

// The ElevationGrid node: xDimension x zDimension heights spaced xSpacing and zSpacing apart, two triangles
// per cell. The shell is a plain triangle shell when every attribute is per vertex and the shell's own
// normals do, else an indexed shell; height, spacing and property changes update the built shell in place,
// except where a faceted grid's flat regions share vertices: those build it again.

#include <atomic>
#include <cstdint>

#include "base/Array.h"
#include "nodes/geometry/GvFaceSetNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GShell;
class GTraversal;
class GShellI;
struct GvNormalValues;

class GvElevationGrid : public GvFaceSetNode {
    RT_DECLARE_TYPE(GvElevationGrid);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 32;
    // Grids of more vertices build nothing: far above real terrains.
    static constexpr int64_t kDefaultMaxVertices = int64_t{1} << 24;

    GvElevationGrid();
    ~GvElevationGrid() override;

    // 0; nothing is built for a grid without cells or with too few heights.
    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;
    bool addChild(GvNode* child) override;
    bool isSolid() override { return solid.getValue() != 0; }
    bool isCcw() override { return ccw.getValue() != 0; }

    // Per-vertex colours a subclass takes from elsewhere when there is no colour node: the count written.
    virtual int32_t getImageColors(GTraversal& traversal, PointArray& colors);

    int32_t setHeight(GvField* value);

    GvSFNode color;
    GvSFNode normal;
    GvSFNode texCoord;
    GvMFFloat height;
    GvSFBool ccw;
    GvSFBool colorPerVertex;
    GvSFFloat creaseAngle;
    GvSFBool normalPerVertex;
    GvSFInt32 xDimension;
    GvSFFloat xSpacing;
    GvSFInt32 zDimension;
    GvSFFloat zSpacing;
    int64_t maxVertices = kDefaultMaxVertices;

private:
    // The vertex count when the dimensions and heights make a grid within the limit, else 0.
    int64_t gridVertices() const;
    // The cell count of that grid: 0 without one, or with a dimension of 1.
    int32_t gridCells() const;
    // A zero spacing becomes 1 / dimension, written back as a change.
    void applyZeroSpacing();
    void fillVertices(PointArray& points) const;
    // A faceted grid without given normals into shell (its vertices, tuples, faces and normals), its flat
    // regions sharing vertices; false when the budget refuses it or the stop request was seen.
    bool buildFacets(GShellI& shell, const std::atomic<bool>* stop);
    // What the world's budget is charged for the grid's shell.
    int64_t chargedBytes(const GShell& shell) const;
    void applyTexCoords(GTraversal& traversal, GShell& shell, int32_t columns, int32_t rows);
    // The Normal node's vectors, used as given: one per vertex, or without normalPerVertex one per cell (twice,
    // into cellNormals: each cell is two triangles); none when there are too few.
    GvNormalValues gridNormals(PointArray& cellNormals) const;
    // The given normals into shell; without them the shell keeps its own.
    void applyNormals(GShell& shell) const;

    int32_t updateHeights();
    PropertyFields propertyFields() const override;
    int32_t updateColors() override;
    int32_t updateNormals() override;
    int32_t updateTexCoords() override;

    // The shell is a faceted one from buildFacets.
    bool facetsShared_ = false;
};
