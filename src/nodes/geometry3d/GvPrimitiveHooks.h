#pragma once

// What Box, Cone, Cylinder and Sphere share: installing a kernel-built indexed shell as a plain one, and
// the render, geometry and pick hooks that set the traversal's culling state from "solid" first.

#include <cstdint>

#include "base/BBox.h"

class GTraversal;
class GvField;
class GvFieldTableBuilder;
class GvGeometryNode;
class GvNodeHandle;

namespace GvPrimitiveHooks {

// The base members every primitive exposes after its own fields: "solid" (X3D only),
// "useTransparentQuality" and "metadata" (X3D only).
void addBaseEntries(GvFieldTableBuilder& table, GvGeometryNode& node);
// One of a primitive's own fields: kind field, with its DEF code, quantisation category (0 none) and lower
// value limit.
void addCodedField(GvFieldTableBuilder& table, const wchar_t* name, GvField& field, int32_t defCode,
                   int32_t quantisation, float minimum);

// Computes the indexed shell's normals, converts it into a plain shell with all attributes and caches
// that on node. 0, or -1 when there is nothing to install.
int32_t installShell(GvGeometryNode& node, const GvNodeHandle& indexed);

// The primitive render: build, cull, apply the appearance, then draw with back faces culled when "solid".
// invisibleResult answers a traversal that may not draw (a fully transparent material).
int32_t render(GvGeometryNode& node, GTraversal& traversal, int32_t invisibleResult);
// Geometry walks: only a shell-building traversal builds and takes the shell.
int32_t traverseGeometry(GvGeometryNode& node, GTraversal& traversal);
// Picks the shell's faces (built first); 0 when none can be built.
int32_t pick(GvGeometryNode& node, GTraversal& traversal);
// Adds box (local) through the current matrix of a bounding-box traversal; never builds a shell.
int32_t addBox(GTraversal& traversal, const BBox& box);

}  // namespace GvPrimitiveHooks
