#pragma once

// The IndexedFaceSet node: polygons over a Coordinate node's points, with optional normals, colours and
// texture coordinates bound per vertex or per face, directly or through index lists. Its shell is a plain
// shell when every attribute follows the coordinate index, else an indexed shell of vertex tuples. Changes
// of the property nodes are applied to the built shell where they can be.

#include <cstdint>

#include "nodes/geometry/GvFaceSetNode.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvScalarFields.h"

class GReporter;
class GShell;
class GTraversal;

class GvIndexedFaceSet : public GvFaceSetNode, public GvBoundedObject {
    RT_DECLARE_TYPE(GvIndexedFaceSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 47;
    // Indexed shells of fewer vertices are drawn as plain shells on OpenGL.
    static constexpr int32_t kFlattenBelowVertices = 200;
    static constexpr int32_t kDefaultMaxVertices = 1048576;

    GvIndexedFaceSet();
    ~GvIndexedFaceSet() override;

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    // Builds the shell while the traversal preloads; 1.
    int32_t doEvents(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;
    bool addChild(GvNode* child) override;
    bool markDefaultFields() override;
    bool isSolid() override { return solid.getValue() != 0; }
    bool isCcw() override { return ccw.getValue() != 0; }


    GvSFNode color;
    GvSFNode coord;
    GvSFNode normal;
    GvSFNode texCoord;
    GvSFBool ccw;
    GvMFInt32 colorIndex;
    GvSFBool colorPerVertex;
    GvSFBool convex;
    GvMFInt32 coordIndex;
    GvSFFloat creaseAngle;
    GvMFInt32 normalIndex;
    GvSFBool normalPerVertex;
    GvMFInt32 texCoordIndex;

private:
    // In-place updates of the built shell; 1 when the shell is current, 0 when it was dropped or left.
    PropertyFields propertyFields() const override;
    int32_t updateColors() override;
    int32_t updateCoordinates() override;
    int32_t updateNormals() override;
    int32_t updateTexCoords() override;
    // The update for a property node held in one of the four node fields; -1 for another node.
    // The declared box (bboxSize with a positive component) into the shell.
    void applyDeclaredBox(GShell& shell) const;
    bool hasDeclaredBox() const;

    // Whether the built shell can take property changes in place: its vertices are the coordinates in order
    // (a plain shell) or it indexes them (an indexed shell). A shell flattened from tuples cannot.
    bool takesUpdates() const;
    // The shell is dropped for a rebuild that keeps the tuples, so that later changes apply in place.
    int32_t dropForUpdates();

    // What the last build bound, for the in-place updates.
    bool indexedShell_ = false;
    bool flattened_ = false;
    // Set once a property change met a flattened shell: later builds keep their indexed shell.
    bool dynamic_ = false;
    int32_t requiredNormals_ = 0;
    int32_t requiredColors_ = 0;
    int32_t requiredTexCoords_ = 0;
};
