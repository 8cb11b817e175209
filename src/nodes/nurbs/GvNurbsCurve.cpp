/*
 * Draws a rational B-spline curve as a polyline shell built on demand from the node's fields.
 * doRender calls buildShell when there is no shell or a field has changed, then culls, applies the
 * appearance and either queues or draws the shell. buildShell validates through check_, which
 * keeps its verdict until fieldChanged resets it, so an invalid curve reports its errors once and
 * not at each render. getBBox works without a traversal and falls back to the control points while
 * no shell exists.
 */
#include "nodes/nurbs/GvNurbsCurve.h"

#include <algorithm>
#include <vector>

#include "geometry/GPolyline.h"
#include "nodes/nurbs/GvNurbsBasis.h"
#include "nodes/nurbs/GvNurbsCurveCheck.h"
#include "nodes/nurbs/GvNurbsSurfaceHooks.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvNurbsCurve, GvParametricGeometryNode)
GV_DEFINE_FIELD_TABLE(GvNurbsCurve)

GvNurbsCurve::GvNurbsCurve()
{
    order.setValue(3);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"dimension", dimension, kExposed);
    table.addField(L"tessellation", tessellation, kExposed);
    table.addField(L"knot", knot, kExposed);
    table.addField(L"order", order, kExposed);
    table.addField(L"controlPoint", controlPoint, kExposed);
    table.addField(L"weight", weight, kExposed);
    table.addField(L"closed", closed, kExposed);
}

int32_t GvNurbsCurve::buildShell(GTraversal& traversal)
{
    // Dropping the old shell first means a failed check leaves none behind, so doRender falls
    // through to doGeneric.
    setShell(nullptr);
    const int32_t n = controlPoint.getCount();
    static constexpr GvNurbsCurveCheck::Words kWords{.order = L"NurbsCurve: Unsupported order",
                                                     .knotLength = L"NurbsCurve: Bad length of knot vector",
                                                     .repairKnots = true,
                                                     .decreasing = L"NurbsCurve: not increasing elements!",
                                                     .weightLength = L"NurbsCurve: Bad length of keyWeight"};
    if (!check_.passes(GvNurbsSurfaceHooks::reporterFor(*this, traversal), n, order.getValue(), knot, weight,
                       kWords))
        return -1;
    const int32_t p = order.getValue() - 1;
    // Without a tessellation above 1 the curve gets two steps per control point: 4 points give 8
    // steps and 9 vertices.
    const int32_t steps = std::min(tessellation.getValue() > 1 ? tessellation.getValue() : 2 * n, kMaxSteps);
    // Read after the check, which may have stored a new knot vector.
    const float* knots = knot.getValues();
    const float* weights = weight.getCount() == n ? weight.getValues() : nullptr;
    // The curve runs from knot[p] to knot[n] only: 4 points of order 3 have 7 knots and use the
    // range knot[2] to knot[4].
    const float t0 = knots[p];
    const float dt = (knots[n] - t0) / float(steps);
    std::vector<Point3<float>> points(static_cast<size_t>(steps) + 1);
    // One face: its vertex count, then the indices, as in 9, 0, 1 .. 8 for 8 steps.
    std::vector<int32_t> face(static_cast<size_t>(steps) + 2);
    face[0] = steps + 1;
    for (int32_t k = 0; k <= steps; ++k) {
        // The last point lies in the last span: the span search takes the end of the range there.
        const float t = std::min(t0 + float(k) * dt, knots[n]);
        points[k] = GvNurbsBasis::evaluateCurve3D(n, p, knots, controlPoint.storage().data(), weights, t);
        face[k + 1] = k;
    }
    GvNodeHandle held(new GPolyline);
    auto* shell = static_cast<GPolyline*>(held.get());
    shell->setVertices(steps + 1, points.data());
    shell->setFaces(static_cast<int32_t>(face.size()), face.data());
    shell->update();
    setShell(shell);
    rebuild_ = false;
    return 0;
}

int32_t GvNurbsCurve::doRender(GTraversal& traversal)
{
    if (getShell() == nullptr || rebuild_)
        buildShell(traversal);
    GShell* shell = getShell();
    if (shell == nullptr)
        return doGeneric(traversal);
    auto* renderer = rtCast<GglRenderTraversal>(&traversal);
    if (renderer == nullptr || renderer->renderState == nullptr)
        return 0;
    if (!renderer->isShellVisible(shell->boundingBox()))
        return -4;
    const int32_t marks = renderer->applyAppearance(shell, true) | static_cast<int32_t>(renderer->materialFlags);
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return 0;
    if (queueIfTransparent(*renderer, *shell))
        return kQueuedTransparent;
    shell->render(*renderer, *renderer->renderState);
    return 1;
}

bool GvNurbsCurve::getBBox(BBox& box)
{
    box.setEmpty();
    if (GShell* shell = getShell()) {
        box = shell->boundingBox();
        return !box.isEmpty();
    }
    const int32_t n = controlPoint.getCount();
    const bool weighted = weight.getCount() >= n;
    for (int32_t i = 0; i < n; ++i) {
        // Control points are stored already multiplied by their weight, so (4, 0, 0) with weight 2
        // bounds at (2, 0, 0); a zero weight counts as 1 to avoid dividing by zero.
        const float w = weighted && weight[i] != 0.0f ? weight[i] : 1.0f;
        box.extendByPoint(controlPoint[i] * (1.0f / w));
    }
    return !box.isEmpty();
}

int32_t GvNurbsCurve::fieldChanged(GvField*)
{
    check_.reset();
    rebuild_ = true;
    invalidate();
    return setChanged();
}
