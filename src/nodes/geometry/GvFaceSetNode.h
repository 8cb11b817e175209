#pragma once

// The base of face, grid, polygon and triangle sets: geometry whose shell is built from property nodes
// (coordinates, colours, normals, texture coordinates). Picks and shell builds take the culling state of
// isSolid() and isCcw(), and a changed property field runs the update that takes it into the built shell.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"

class GvFaceSetNode : public GvGeometryNode {
public:
    // The shell is built first; 0 without one.
    int32_t doRaySelect(GTraversal& traversal) override;
    // Builds the shell in shell-building traversals only.
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    // The pick and geometry hooks of face geometry with the given culling state (solid, ccw), for nodes
    // that are no face set.
    static int32_t raySelectFaces(GvGeometryNode& node, GTraversal& traversal, bool solid, bool ccw);
    static int32_t geometryOfFaces(GvGeometryNode& node, GTraversal& traversal, bool solid, bool ccw);
    // The traversal's culling state for the pick and geometry walks: back faces of a solid shape, clockwise
    // fronts when not ccw.
    static void setCullingState(GTraversal& traversal, bool solid, bool ccw);

protected:
    GvFaceSetNode() = default;

    // The fields whose changes run the updates; null for those the node lacks.
    struct PropertyFields {
        const GvField* coord = nullptr;
        const GvField* color = nullptr;
        const GvField* normal = nullptr;
        const GvField* texCoord = nullptr;
    };
    virtual PropertyFields propertyFields() const = 0;
    // Each answers 1 when the built shell took the change (or there is none), 0 when it was dropped.
    virtual int32_t updateCoordinates() { return 0; }
    virtual int32_t updateColors() = 0;
    virtual int32_t updateNormals() = 0;
    virtual int32_t updateTexCoords() = 0;
};
