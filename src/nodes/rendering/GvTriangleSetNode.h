#pragma once

// What the six triangle-set nodes share: triangles named directly by their vertex order or by an index
// list, turned into one shell (an indexed shell of vertex tuples when colours or normals go per face), with
// colour, coordinate, normal and texture-coordinate changes applied to the built shell where they fit it.

#include <cstdint>

#include "base/Array.h"
#include "nodes/geometry/GvFaceSetNode.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvScalarFields.h"

class GReporter;

// The warnings of one class (every text takes the counts given, then the counts required) and its one
// difference in taking normals.
struct GvTriangleSetTraits {
    const wchar_t* vertexNormals;
    // Null for classes that never take face normals from a Normal node.
    const wchar_t* faceNormals;
    const wchar_t* colors;
    // Takes the texture-coordinate node's name first.
    const wchar_t* texCoords;
    const wchar_t* multiTexCoords;
    // Per-vertex normals are taken only on a plain shell (not when colours go per face).
    bool vertexNormalsOnPlainShellOnly = false;
};

class GvTriangleSetNode : public GvFaceSetNode {
    RT_DECLARE_TYPE(GvTriangleSetNode);

    ~GvTriangleSetNode() override;

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t childChanged(GvNode* child) override;
    bool addChild(GvNode* child) override;
    bool isSolid() override { return solid.getValue() != 0; }
    bool isCcw() override { return ccw.getValue() != 0; }

    GvSFNode color;
    GvSFNode coord;
    GvSFNode normal;
    GvSFNode texCoord;
    GvSFBool ccw;
    GvSFBool colorPerVertex;
    GvSFBool normalPerVertex;

protected:
    // indexed: the class names its vertices through an index list; rgba: it takes ColorRGBA colours.
    GvTriangleSetNode(bool indexed, bool rgba, const GvTriangleSetTraits& traits);

    // The triangles as quadruples (a, b, c, per-face colour number) over coordCount coordinates; false when
    // the class's minimum is not met. Warnings go to reporter (null: none).
    virtual bool makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter) = 0;

    // The field tables: the vertex-ordered classes with their count field (none for TriangleSet), the
    // indexed ones with their index list, its event and the stored fogCoord.
    void addPlainFields(GvFieldTableBuilder& table, const wchar_t* countName, GvMFInt32* count);
    void addIndexedFields(GvFieldTableBuilder& table, GvEventHandler setIndex, GvMFInt32& index,
                          GvSFNode& fogCoord);
    // Strips or fans over consecutive coordinates, counts[i] vertices each, coloured by list entry.
    static void countedRuns(const GvMFInt32& counts, int32_t coordCount, bool fans, Array<int32_t>& triangles,
                            GReporter* reporter, const wchar_t* tooFew, const wchar_t* overrun);
    // Strips or fans named by index, separated by negative values, coloured by strip or fan.
    static void indexedRuns(const GvMFInt32& index, int32_t coordCount, bool fans, Array<int32_t>& triangles,
                            GReporter* reporter, const wchar_t* outOfRange);

    // Rebuilds the faces of the built shell from makeTriangles, without warnings; false without a shell.
    bool rebuildFaces();

    // Index-list fields take values from -1 up.
    static constexpr float kIndexMaximum = 2147483648.0f;
    static constexpr int32_t kIndexCoding = 14;

private:
    PropertyFields propertyFields() const override;
    int32_t updateCoordinates() override;
    int32_t updateColors() override;
    int32_t updateNormals() override;
    int32_t updateTexCoords() override;
    void fillFaces(GShell& shell, const Array<int32_t>& triangles, bool colorPerFace) const;
    void applyTexCoords(GShell& shell, GvNode* node, int32_t coordCount, GReporter* reporter) const;

    bool indexed_;
    bool rgba_;
    // What the last build bound, for the in-place updates.
    bool colorPerFace_ = false;
    bool normalsTaken_ = false;
    const GvTriangleSetTraits& traits_;
    // Shape with a ColorRGBA: blended and sorted with the transparent shapes.
    bool hasAlpha() const;
};
