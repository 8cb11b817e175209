#pragma once

// The hook steps that Extrusion, ElevationGrid and StaticMesh share once their shell is built.

#include <cstdint>

class GTraversal;
class GvGeometryNode;

namespace GvBuiltShellHooks {

// The traversal's culling state for the pick and geometry walks: back faces of a solid shape, clockwise
// fronts when not ccw.
void setCullingState(GTraversal& traversal, bool solid, bool ccw);

// Draws the node's built shell: -1 without one, -4 when it lies outside the view or is occluded,
// invisibleResult when the appearance may not be drawn, the transparency queue's result when queued;
// otherwise, with cullFaces, the render state's culling from solid and ccw, then the shell's draw.
int32_t render(GvGeometryNode& node, GTraversal& traversal, bool ccw, bool cullFaces, int32_t invisibleResult);

}  // namespace GvBuiltShellHooks
