#pragma once

// How the 2D curve nodes draw: the shape's appearance, then one polyline through the render state's 2D
// renderer.

#include <cstdint>

#include "base/Array.h"

class GTraversal;

namespace GvCurve2DDrawing {

// -1 when the appearance makes the shape invisible, 1 when the traversal can draw 2D, else 0.
int32_t prepare(GTraversal& traversal);
// Draws points as one polyline; true when a 2D renderer took them.
bool drawPolyline(GTraversal& traversal, const PointArray& points);

}  // namespace GvCurve2DDrawing
