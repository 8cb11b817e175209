#pragma once

// What the NURBS surface nodes (NurbsSurface, NurbsPatchSurface) and TrimmedSurface share: the validation
// of the surface fields, the draw statistics, and the render, pick and shell-export hooks around a shell.

#include <cstdint>

class BBox;
class GReporter;
class GNurbsShell;
class GShell;
class GTraversal;
class GvGeometryNode;
class GvNode;
class GvSFNode;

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

// A surface node's fields as its shell takes them. pointCount is -1 when the node has no point source;
// points are xyz floats, null when there are none.
template <class Real>
struct Surface : Fields<Real> {
    const float* points = nullptr;
    const Real* weights = nullptr;
    int32_t uTessellation = 0;
    int32_t vTessellation = 0;
    // The texCoord node, resolved; null without one.
    GvNode* texCoord = nullptr;
};

// The node a texCoord field holds, through PROTO instances.
GvNode* resolvedTexCoord(const GvSFNode& field);

// The Surface of node's fields with the control points given.
template <class Real, class Node>
Surface<Real> surfaceOf(const Node& node, int32_t pointCount, const float* points)
{
    Surface<Real> s;
    s.uDimension = node.uDimension.getValue();
    s.vDimension = node.vDimension.getValue();
    s.uOrder = node.uOrder.getValue();
    s.vOrder = node.vOrder.getValue();
    s.uKnotCount = node.uKnot.getCount();
    s.uKnot = node.uKnot.storage().data();
    s.vKnotCount = node.vKnot.getCount();
    s.vKnot = node.vKnot.storage().data();
    s.pointCount = pointCount;
    s.points = points;
    s.weightCount = node.weight.getCount();
    s.weights = node.weight.storage().data();
    s.uTessellation = node.uTessellation.getValue();
    s.vTessellation = node.vTessellation.getValue();
    s.texCoord = resolvedTexCoord(node.texCoord);
    return s;
}

// Registers the surface fields of node with table in their order, uClosed and vClosed after the knots
// when the node has them.
template <class Builder, class Node>
void addSurfaceFields(Builder& table, Node& node, int32_t kind)
{
    table.addField(L"uDimension", node.uDimension, kind);
    table.addField(L"vDimension", node.vDimension, kind);
    table.addField(L"controlPoint", node.controlPoint, kind);
    table.addField(L"weight", node.weight, kind);
    table.addField(L"texCoord", node.texCoord, kind);
    table.addField(L"uOrder", node.uOrder, kind);
    table.addField(L"vOrder", node.vOrder, kind);
    table.addField(L"uKnot", node.uKnot, kind);
    table.addField(L"vKnot", node.vKnot, kind);
    if constexpr (requires { node.uClosed; }) {
        table.addField(L"uClosed", node.uClosed, kind);
        table.addField(L"vClosed", node.vClosed, kind);
    }
    table.addField(L"uTessellation", node.uTessellation, kind);
    table.addField(L"vTessellation", node.vTessellation, kind);
    table.addField(L"solid", node.solid, kind);
    table.addField(L"ccw", node.ccw, kind);
}

// uDimension x vDimension, 0 for a negative or too large product.
int32_t pointTotal(int32_t uDimension, int32_t vDimension);
// The browser's reporter, else the traversal's.
GReporter* reporterFor(const GvNode& node, const GTraversal& traversal);
// A field change of a surface node: control points or weights that still fit the shell, and the
// tessellation, are queued for the shell; solid only redraws; anything else (ccw too: it turns the computed
// normals) drops the shell and validates again. Without a shell every change but those redraws validates
// again.
void noteFieldChange(GvGeometryNode& node, GvNurbsSurfaceState& state, bool pointsFit, bool weightsFit,
                     bool tessellation, bool redrawOnly);

// Whether the fields make a surface; reports what is wrong. pointsMessage names the class's
// control-point message.
template <class Real>
bool validate(GReporter* reporter, const Fields<Real>& fields, const wchar_t* pointsMessage);
// Validates the fields once (pointsMessage names the class's control-point message), then gives node a
// new NURBS shell of surface, set up when the points cover the grid. -1 for an invalid surface.
template <class Real>
int32_t buildShell(GvGeometryNode& node, GvNurbsSurfaceState& state, GTraversal& traversal,
                   const Surface<Real>& surface, const wchar_t* pointsMessage);
// The node's NURBS shell with the pending updates taken from surface; null without one.
template <class Real>
GNurbsShell* updatedShell(GvGeometryNode& node, GvNurbsSurfaceState& state, const Surface<Real>& surface);
// noteFieldChange for a change of the points, the weights or another field of surface.
template <class Real>
void noteSurfaceChange(GvGeometryNode& node, GvNurbsSurfaceState& state, const Surface<Real>& surface,
                       bool pointsField, bool weightsField, bool tessellation, bool redrawOnly);
// The knots to hand the shell: the field when it holds at least dimension + order values, else none.
template <class Real>
const Real* knotsForShell(int32_t count, const Real* knots, int32_t dimension, int32_t order)
{
    return count >= dimension + order && count > 0 ? knots : nullptr;
}

// The render state's draw mode that draws no surfaces.
constexpr int32_t kDrawModeNoSurfaces = 3;
// Whether the traversal's render state is in that mode: the surface render hooks then answer 0 at once.
bool drawsNoSurfaces(const GTraversal& traversal);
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
