#pragma once

// What the NURBS surface nodes (NurbsSurface, NurbsPatchSurface) and TrimmedSurface share: the validation
// of the surface fields, the draw statistics, and the render, pick and shell-export hooks around a shell.

#include <cstdint>

class BBox;
class GReporter;
class GShell;
class GTraversal;
class GvGeometryNode;
class GvNode;

struct GvNurbsSurfaceState {
    // Pending shell updates.
    static constexpr uint8_t kPendingPoints = 0x01;
    static constexpr uint8_t kPendingWeights = 0x02;
    static constexpr uint8_t kPendingTessellation = 0x04;

    bool validated = false;
    bool invalid = false;
    uint8_t pendingUpdates = 0;
    int32_t lastFrame = 0;
    bool drawn = false;
    int32_t lastPrimitives = 0;
};

namespace GvNurbsSurfaceHooks {

// The surface fields as a node holds them; pointCount -1 skips the control-point check.
template <class Real>
struct Fields {
    int32_t uDimension = 0;
    int32_t vDimension = 0;
    int32_t uOrder = 0;
    int32_t vOrder = 0;
    int32_t uKnotCount = 0;
    const Real* uKnot = nullptr;
    int32_t vKnotCount = 0;
    const Real* vKnot = nullptr;
    int32_t pointCount = -1;
    int32_t weightCount = 0;
};

// uDimension x vDimension, 0 for a negative or too large product.
int32_t pointTotal(int32_t uDimension, int32_t vDimension);
// The browser's reporter, else the traversal's.
GReporter* reporterFor(const GvNode& node, const GTraversal& traversal);
// A field change of a surface node: control points or weights that still fit the shell, and the
// tessellation, are queued for the shell; solid and ccw only redraw; anything else drops the shell and
// validates again. Without a shell every change but those redraws validates again.
void noteFieldChange(GvGeometryNode& node, GvNurbsSurfaceState& state, bool pointsFit, bool weightsFit,
                     bool tessellation, bool redrawOnly);

// Whether the fields make a surface; reports what is wrong. pointsMessage names the class's
// control-point message.
template <class Real>
bool validate(GReporter* reporter, const Fields<Real>& fields, const wchar_t* pointsMessage);
// The knots to hand the shell: the field when it holds at least dimension + order values, else none.
template <class Real>
const Real* knotsForShell(int32_t count, const Real* knots, int32_t dimension, int32_t order)
{
    return count >= dimension + order && count > 0 ? knots : nullptr;
}

// The surface draw: frustum test, appearance, transparency queue, triangle target, culling, then the
// shell with the statistics kept in state and added to the traversal's NURBS counters. Without a shell
// the node's default hook answers.
int32_t render(GvGeometryNode& node, GvNurbsSurfaceState& state, GTraversal& traversal, GShell* shell, bool ccw);
// Culling into the traversal, the grid evaluated for picking, then the geometry base's pick; 0 without a
// shell.
int32_t pick(GvGeometryNode& node, GTraversal& traversal, GShell* shell, bool ccw);
// For a shell-building traversal: culling, the grid evaluated, then the shell exported.
int32_t exportShell(GvGeometryNode& node, GTraversal& traversal, GShell* shell, bool ccw);
// Adds box through a bounding-box traversal.
int32_t addBox(GTraversal& traversal, const BBox& box);

}  // namespace GvNurbsSurfaceHooks
