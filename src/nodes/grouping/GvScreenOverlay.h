#pragma once

// Nodes drawn over the whole view: seen through a camera whose window is the viewport from -1 to 1 in
// x and y, with the identity as their matrix and the depth buffer cleared first.

#include <cstdint>

class GglRenderTraversal;
class GvMFNode;

// Renders each entry and the transparent shapes they queue; the traversal's cameras, viewport, clear
// colour, fog and depth states come back afterwards. The last entry's result, 0 when none.
int32_t drawScreenOverlay(GglRenderTraversal& traversal, GvMFNode& entries);
