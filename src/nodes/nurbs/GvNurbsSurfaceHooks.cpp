/*
 * Turns the fields of a NURBS surface node into a shell, keeps that shell in step with field
 * changes, and runs it through drawing, picking, export and bounding boxes. A field change goes
 * through noteSurfaceChange to noteFieldChange, which either leaves a bit in pendingUpdates or
 * drops the shell; updatedShell later spends the bits, and buildShell starts afresh when there is
 * no shell. GvNurbsSurfaceState carries the validation verdict, the pending bits and the draw
 * statistics between these calls, so a node must pass the same state each time.
 */
#include "nodes/nurbs/GvNurbsSurfaceHooks.h"

#include <algorithm>
#include <climits>
#include <type_traits>

#include "geometry/GBuildShellTraversal.h"
#include "geometry/GNurbsShell.h"
#include "geometry/GTrimmedNurbsShell.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/nurbs/GvNurbsBasis.h"
#include "nodes/rendering/GvVertexSetSupport.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinateNode.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"

namespace GvNurbsSurfaceHooks {

namespace {

template <class Real>
bool knotsIncrease(GReporter* reporter, int32_t count, const Real* knots, const wchar_t* direction)
{
    for (int32_t i = 1; i < count; ++i) {
        if (knots[i - 1] > knots[i]) {
            reportError(reporter, L"NurbsSurface: not increasing elements in %sKnot!", direction);
            reportError(reporter, L"%sKnot[%i]<%sKnot[%i], %f<%f", direction, i, direction, i - 1,
                        static_cast<double>(knots[i]), static_cast<double>(knots[i - 1]));
            return false;
        }
    }
    return true;
}

// Picking and export read the evaluated grid, so it has to exist before the geometry base runs. A
// plain surface is evaluated only if it asks for it; a trimmed shell gets its rebuild call each
// time.
void evaluateForUse(GShell& shell)
{
    if (auto* surface = rtCast<GNurbsShell>(&shell)) {
        if (surface->needsEvaluation())
            surface->prepareForPick();
    } else if (auto* trimmed = rtCast<GTrimmedNurbsShell>(&shell)) {
        trimmed->rebuild();
    }
}

// Set from a coordinate node's points, one per control point; a short list is reported and leaves the set.
bool attachControlSet(GReporter* reporter, GNurbsShell& shell, int32_t set, const GvTextureCoordinateNode& node)
{
    int32_t count = 0;
    int32_t components = 0;
    int32_t stride = 0;
    const float* data = nullptr;
    // Coordinates are matched to control points, so a shell that was not set up takes none, and no
    // warning is given.
    if (!shell.hasControlData())
        return false;
    // A node that yields no array is treated as an empty list, so the shell refuses it below and
    // the warning shows 0.
    if (!node.getVertexArray(count, components, stride, data))
        count = 0;
    if (shell.setControlTexCoords(set, count, components, stride, data)) {
        // Supplied coordinates replace a generator on the same set; the two are kept exclusive
        // here and, the other way round, by clearControlTexCoords in attachTexCoords.
        shell.texCoordGenerators[set] = nullptr;
        return true;
    }
    reportWarning(reporter, L" to few texture coordinates %d  Required : %d", count,
                  shell.uCount * shell.vCount);
    return false;
}

// Coordinates given per control point follow the surface, alone or as entries of a MultiTextureCoordinate;
// generators take their sets. Set 0 keeps the surface parameters when nothing else fills it.
void attachTexCoords(GGeometryTraversal& traversal, GReporter* reporter, GNurbsShell& shell, GvNode* node)
{
    if (auto* coordinates = rtCast<GvTextureCoordinateNode>(node)) {
        attachControlSet(reporter, shell, 0, *coordinates);
        return;
    }
    auto* multi = rtCast<GvMultiTextureCoordinate>(node);
    if (multi == nullptr) {
        applyTexCoordGenerator(traversal, &shell, node);
        return;
    }
    // Entries past the number of sets a shell can hold are ignored.
    const int32_t n = std::min(multi->coord.getCount(), GShell::kMaxTexCoordSets);
    int32_t last = 0;
    for (int32_t set = 0; set < n; ++set) {
        GvNode* entry = gvface::resolved(multi->coord.get1Value(set));
        bool supplied = false;
        if (GTexCoordGen* generator = gvface::generatorOf(entry)) {
            shell.clearControlTexCoords(set);
            gvface::setGenerated(shell, set, generator);
            supplied = true;
        } else if (auto* entryCoordinates = rtCast<GvTextureCoordinateNode>(entry)) {
            supplied = attachControlSet(reporter, shell, set, *entryCoordinates);
        }
        // The set count reaches up to the highest set that was filled, gaps included: if entries 0
        // and 2 are supplied and entry 1 is not, last ends at 3.
        if (supplied)
            last = set + 1;
    }
    shell.setTexCoordSetCount(std::max(last, 1));
}

}  // namespace

GvNode* resolvedTexCoord(const GvSFNode& field)
{
    return gvface::resolved(field.getValue());
}

// The product is taken in 64 bits because it can pass the 32-bit range: 50000 x 50000 is
// 2500000000 and gives 0. The signs are tested separately, as two negative dimensions would
// multiply to a positive total.
int32_t pointTotal(int32_t uDimension, int32_t vDimension)
{
    const int64_t total = int64_t(uDimension) * vDimension;
    return uDimension < 0 || vDimension < 0 || total > INT32_MAX ? 0 : static_cast<int32_t>(total);
}

GReporter* reporterFor(const GvNode& node, const GTraversal& traversal)
{
    if (GvBrowserServices* browser = node.getBrowser())
        return browser->getReporter();
    return traversal.getReporter();
}

// The tests run from the cheapest repair to the dearest, and the first that matches decides.
// Points and weights that fit also invalidate the node, whereas tessellation and redraw-only
// changes just ask the browser for a new frame.
void noteFieldChange(GvGeometryNode& node, GvNurbsSurfaceState& state, bool pointsFit, bool weightsFit,
                     bool tessellation, bool redrawOnly)
{
    auto redraw = [&node] {
        if (GvBrowserServices* browser = node.getBrowser())
            browser->setRedraw();
    };
    // With no shell there is nothing to update. The verdict is kept for tessellation and
    // redraw-only changes because validate reads neither; any other change may alter it, so the
    // next buildShell checks again.
    if (node.getShell() == nullptr) {
        if (!redrawOnly && !tessellation)
            state.validated = false;
        return;
    }
    if (pointsFit || weightsFit) {
        state.pendingUpdates |= pointsFit ? GvNurbsSurfaceState::kPendingPoints : GvNurbsSurfaceState::kPendingWeights;
        node.invalidate();
    } else if (tessellation) {
        state.pendingUpdates |= GvNurbsSurfaceState::kPendingTessellation;
        redraw();
    } else if (redrawOnly) {
        redraw();
    } else {
        // The verdict goes together with the shell: if validated stayed true, buildShell would
        // reuse the old answer for the new field values.
        node.setShell(nullptr);
        state.validated = false;
        node.invalidate();
    }
}

// Some findings are only reported and others reject the surface. A wrong knot count or surplus
// control points give a message and pass; an unsupported order, decreasing knots, too few points
// or a wrong weight count return false.
template <class Real>
bool validate(GReporter* reporter, const Fields<Real>& f, const wchar_t* pointsMessage)
{
    auto unsupported = [](int32_t order) { return order < 1 || order > GvNurbsBasis::kMaxOrder; };
    if (unsupported(f.uOrder) || unsupported(f.vOrder)) {
        reportError(reporter, L"NurbsSurface: Unsupported uOrder");
        return false;
    }
    // Fewer points than the order in a direction leave no span to evaluate.
    const int32_t uOrder = f.uOrder;
    const int32_t vOrder = f.vOrder;
    const int32_t uDimension = f.uDimension;
    const int32_t vDimension = f.vDimension;
    // Orders are at least 1 by now, so this also rules out zero and negative dimensions. The
    // 64-bit test is what makes the 32-bit product below safe from overflow.
    if (uDimension < uOrder || vDimension < vOrder || int64_t(uDimension) * vDimension > INT32_MAX)
        return false;
    // A direction needs dimension + order knots, so 4 points of order 3 need 7; an empty field is
    // accepted. A wrong length does not reject the surface, because knotsForShell later withholds
    // a vector that is too short.
    if ((f.uKnotCount > 0 && f.uKnotCount != uDimension + uOrder) ||
        (f.vKnotCount > 0 && f.vKnotCount != vDimension + vOrder))
        reportError(reporter, L"NurbsSurface: Bad length of knot vector");
    if (!knotsIncrease(reporter, f.uKnotCount, f.uKnot, L"u") ||
        !knotsIncrease(reporter, f.vKnotCount, f.vKnot, L"v"))
        return false;
    const int32_t points = uDimension * vDimension;
    // A negative count means the node has no point source, and the surface can still be valid
    // without one.
    if (f.pointCount >= 0) {
        if (f.pointCount <= 1)
            return false;
        if (f.pointCount != points)
            reportError(reporter, L"%s", pointsMessage);
        if (f.pointCount < points)
            return false;
    }
    // No weights, a single weight or one per control point are the accepted forms; a 4 x 3 grid
    // takes 0, 1 or 12.
    if (f.weightCount != 0 && f.weightCount != 1 && f.weightCount != points) {
        reportError(reporter, L"NurbsSurface: Bad length of weight");
        return false;
    }
    return true;
}

// The template bodies live in this source file, so other units can link only the instantiations
// named here and further down; another Real type needs its own lines.
template bool validate<float>(GReporter*, const Fields<float>&, const wchar_t*);
template bool validate<double>(GReporter*, const Fields<double>&, const wchar_t*);

template <class Real>
int32_t buildShell(GvGeometryNode& node, GvNurbsSurfaceState& state, GTraversal& traversal,
                   const Surface<Real>& surface, const wchar_t* pointsMessage)
{
    // A new shell reads the current fields in full, so updates queued for an earlier one are void.
    state.pendingUpdates = 0;
    // The verdict is cached, so an invalid surface reports its errors once and then fails quietly
    // until noteFieldChange clears validated.
    if (!state.validated) {
        state.invalid = !validate<Real>(reporterFor(node, traversal), surface, pointsMessage);
        state.validated = true;
    }
    if (state.invalid)
        return -1;
    const int32_t u = surface.uDimension;
    const int32_t v = surface.vDimension;
    // The shell's copy of the control points comes first; its grid is charged before it is evaluated.
    if (!node.admitShell(int64_t{pointTotal(u, v)} * int64_t{sizeof(Point4<float>)}))
        return -1;
    // The handle holds the new shell while it is being set up; the plain pointer is just a typed
    // view of it.
    GvNodeHandle held(new GNurbsShell);
    auto* shell = static_cast<GNurbsShell*>(held.get());
    // The winding is fixed into the shell here, which is why a ccw change has to drop the shell
    // instead of only redrawing.
    gvsets::orientComputedNormals(*shell, node.isCcw());
    // A count of -1 passes validation but fails this test, so a node without a point source gets a
    // shell that was never set up.
    if (surface.pointCount >= pointTotal(u, v)) {
        const Real* uKnots = knotsForShell(surface.uKnotCount, surface.uKnot, u, surface.uOrder);
        const Real* vKnots = knotsForShell(surface.vKnotCount, surface.vKnot, v, surface.vOrder);
        if constexpr (std::is_same_v<Real, float>)
            shell->setup(u, v, surface.uOrder, surface.vOrder, surface.points, surface.weightCount, surface.weights,
                         uKnots, vKnots, surface.uTessellation, surface.vTessellation);
        else
            shell->setupDouble(u, v, surface.uOrder, surface.vOrder, surface.points, surface.weightCount,
                               surface.weights, uKnots, vKnots, surface.uTessellation, surface.vTessellation);
        shell->boundingBox();
    }
    // This must follow the setup, because attachControlSet refuses a shell that has no control
    // data yet. Only a geometry traversal brings what the texture generators need.
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal); geometry != nullptr && surface.texCoord != nullptr)
        attachTexCoords(*geometry, reporterFor(node, traversal), *shell, surface.texCoord);
    // The larger of the planned and the present size is charged, so a grid still to be evaluated
    // is already counted.
    node.setShell(shell, std::max(shell->plannedBytes(), shell->storageBytes()));
    return 0;
}

// The pending bits are copied and cleared before use, so each queued change is applied once. When
// the node has no NURBS shell they stay set, and buildShell clears them.
template <class Real>
GNurbsShell* updatedShell(GvGeometryNode& node, GvNurbsSurfaceState& state, const Surface<Real>& surface)
{
    auto* shell = rtCast<GNurbsShell>(node.getShell());
    if (shell == nullptr)
        return nullptr;
    const uint8_t pending = state.pendingUpdates;
    state.pendingUpdates = 0;
    if ((pending & GvNurbsSurfaceState::kPendingPoints) != 0 && surface.pointCount > 0)
        shell->setControlPoints(surface.pointCount, surface.points);
    if ((pending & GvNurbsSurfaceState::kPendingWeights) != 0) {
        if constexpr (std::is_same_v<Real, float>)
            shell->setWeights(surface.weightCount, surface.weights);
        else
            shell->setWeightsDouble(surface.weightCount, surface.weights);
    }
    if ((pending & GvNurbsSurfaceState::kPendingTessellation) != 0) {
        shell->setTessellation(surface.uTessellation, surface.vTessellation);
        // New steps, a new grid: charged before it is evaluated; past the budget an empty shell stands in.
        node.setShell(shell, std::max(shell->plannedBytes(), shell->storageBytes()));
        // The shell is read back from the node because setShell may have put another one in its
        // place; the local pointer could be the wrong one to return.
        return rtCast<GNurbsShell>(node.getShell());
    }
    return shell;
}

// Decides whether a change can be queued, using the dimensions as they are now. For a 4 x 3 grid
// the total is 12: 12 or 15 points fit and 11 do not; 0, 1 or 12 weights fit and 5 do not. A
// change that does not fit makes noteFieldChange drop the shell.
template <class Real>
void noteSurfaceChange(GvGeometryNode& node, GvNurbsSurfaceState& state, const Surface<Real>& surface,
                       bool pointsField, bool weightsField, bool tessellation, bool redrawOnly)
{
    const int32_t total = pointTotal(surface.uDimension, surface.vDimension);
    const bool pointsFit = pointsField && surface.pointCount >= total;
    const int32_t weights = surface.weightCount;
    const bool weightsFit = weightsField && (weights == 0 || weights == 1 || weights == total);
    noteFieldChange(node, state, pointsFit, weightsFit, tessellation, redrawOnly);
}

template int32_t buildShell<float>(GvGeometryNode&, GvNurbsSurfaceState&, GTraversal&, const Surface<float>&,
                                   const wchar_t*);
template int32_t buildShell<double>(GvGeometryNode&, GvNurbsSurfaceState&, GTraversal&, const Surface<double>&,
                                    const wchar_t*);
template GNurbsShell* updatedShell<float>(GvGeometryNode&, GvNurbsSurfaceState&, const Surface<float>&);
template GNurbsShell* updatedShell<double>(GvGeometryNode&, GvNurbsSurfaceState&, const Surface<double>&);
template void noteSurfaceChange<float>(GvGeometryNode&, GvNurbsSurfaceState&, const Surface<float>&, bool, bool,
                                       bool, bool);
template void noteSurfaceChange<double>(GvGeometryNode&, GvNurbsSurfaceState&, const Surface<double>&, bool, bool,
                                        bool, bool);

// Any traversal other than the GL renderer, or a renderer without a render state, answers false.
bool drawsNoSurfaces(const GTraversal& traversal)
{
    const auto* renderer = rtCast<GglRenderTraversal>(&traversal);
    return renderer != nullptr && renderer->renderState != nullptr &&
           renderer->renderState->drawMode == kDrawModeNoSurfaces;
}

// The early exits come before the statistics, so a culled, invisible or queued surface leaves
// state and the counters untouched. Culled and invisible surfaces both answer -4, a queued one
// kQueuedTransparent.
int32_t render(GvGeometryNode& node, GvNurbsSurfaceState& state, GTraversal& traversal, GShell* drawn, bool ccw)
{
    if (drawn == nullptr)
        return node.doGeneric(traversal);
    GShell& shell = *drawn;
    auto* renderer = rtCast<GglRenderTraversal>(&traversal);
    if (renderer == nullptr || renderer->renderState == nullptr)
        return 0;
    if (!renderer->isShellVisible(shell.boundingBox()))
        return -4;
    const bool solid = node.solid.getValue() != 0;
    // The invisible mark may come from the appearance just applied or from flags already on the
    // renderer, so both are joined before the test.
    const int32_t marks = renderer->applyAppearance(&shell, !solid) | static_cast<int32_t>(renderer->materialFlags);
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return -4;
    if (node.queueIfTransparent(*renderer, shell))
        return GvGeometryNode::kQueuedTransparent;
    // A trimmed shell is not a GNurbsShell here and gets no target. For the others the scale acts
    // on a fixed base, so it does not build up over frames: 200 base triangles at 0.5 give 100
    // each time.
    if (auto* surface = rtCast<GNurbsShell>(&shell))
        surface->targetTriangles = surface->baseTriangles * renderer->nurbsTessellationScale;
    // The renderer and the render state each keep their own culling setting, and both must agree
    // before the shell draws.
    renderer->setCulling(solid ? 1 : 0, ccw ? 0 : 1);
    GRenderState& renderState = *renderer->renderState;
    renderState.setCulling(solid, !ccw);
    state.lastFrame = renderState.frameNumber;
    // primitivesDrawn is a running count, so this surface's share is the difference: 1000 before
    // and 1240 after give 240.
    const int32_t before = renderState.primitivesDrawn;
    const int32_t result = shell.render(*renderer, renderState);
    state.lastPrimitives = renderState.primitivesDrawn - before;
    state.drawn = true;
    renderer->currentStats[1] += 1;
    renderer->currentStats[2] += state.lastPrimitives;
    return result;
}

int32_t pick(GvGeometryNode& node, GTraversal& traversal, GShell* shell, bool ccw)
{
    if (shell == nullptr)
        return 0;
    traversal.solid = node.solid.getValue() != 0 ? 1 : 0;
    traversal.clockwise = ccw ? 0 : 1;
    evaluateForUse(*shell);
    // The qualified name calls the base version directly. A virtual call would come back to the
    // node's own doRaySelect, which calls pick, and never end.
    return node.GvGeometryNode::doRaySelect(traversal);
}

// A traversal that does not build shells gets 0 before its culling fields are touched or the grid
// is evaluated.
int32_t exportShell(GvGeometryNode& node, GTraversal& traversal, GShell* shell, bool ccw)
{
    if (shell == nullptr || !traversal.isOfType(GBuildShellTraversal::rtTypeInfo))
        return 0;
    traversal.solid = node.solid.getValue() != 0 ? 1 : 0;
    traversal.clockwise = ccw ? 0 : 1;
    evaluateForUse(*shell);
    return node.GvGeometryNode::doBuildShell(traversal);
}

// An empty box is left out so that it cannot affect the traversal's total; the answer is 0 either
// way.
int32_t addBox(GTraversal& traversal, const BBox& box)
{
    if (auto* boxes = rtCast<GBBoxTraversal>(&traversal); boxes != nullptr && !box.isEmpty())
        boxes->addBox(box, false);
    return 0;
}

}  // namespace GvNurbsSurfaceHooks
