#pragma once

// The base of the flat 2D geometry nodes: each builds one shell in the z = 0 plane and draws it with a
// fill pass and an outline pass chosen by the shape's Material2D and its line properties.

#include <cstdint>

#include "nodes/geometry/GvGeometryNode.h"
#include "vrml/GvNumericFields.h"

class GShell;
class GTraversal;
class GvLineProperties;
class GvSFNode;
class GvColor;

class GvGeometryNode2D : public GvGeometryNode {
public:
    // How the current shape's material asks a 2D shell to be drawn.
    struct Look {
        bool filled = true;
        GvLineProperties* lineProperties = nullptr;  // not owned
    };
    static Look lookOf(const GTraversal& traversal);

    // Builds a missing shell, then draws it with the fill and outline passes.
    int32_t doRender(GTraversal& traversal) override;
    bool isSolid() override { return false; }

protected:
    GvGeometryNode2D() = default;

    // The fill and outline passes over a built shell: -4 outside the view or invisible, -3 queued as
    // transparent, else the last draw's answer.
    int32_t renderShell2D(GTraversal& traversal, GShell& shell);
    // The box of the shell when built, else the box of the coordinate node; 0 when nothing was added.
    int32_t listSetBBox(GTraversal& traversal, const GvSFNode& coordinates);
    // The index eventIns: the list copied in, no longer the default, and reported as changed.
    int32_t takeIndexList(GvMFInt32& target, GvField* value) override;
    // What an indexed 2D set's build starts from: the points of coord's Coordinate2D node (none without
    // one) and color's Color node (null without one or without colours).
    struct BuildInput {
        PointArray points;
        GvColor* colors = nullptr;
    };
    // Drops the built shell and reads the build's input.
    BuildInput startBuild(const GvSFNode& coord, const GvSFNode& color);
    // The metadata entry every 2D node's table ends with.
    static void addMetadataEntry(GvFieldTableBuilder& table, GvField& metadata);
};
