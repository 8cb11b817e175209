/*
 * Evaluates a rational B-spline curve in the plane into points with z = 0, for drawing or for a
 * caller that wants the points. evaluate validates through check_, whose verdict holds until
 * fieldChanged resets it, while checkForTrimming runs the full check at each call and leaves
 * check_ alone. Both can write to the node, since empty weights are filled with ones.
 */
#include "nodes/nurbs/GvNurbsCurve2D.h"

#include <algorithm>

#include "base/BBox.h"
#include "nodes/nurbs/GvCurve2DDrawing.h"
#include "nodes/nurbs/GvNurbsBasis.h"
#include "nodes/nurbs/GvNurbsCurveCheck.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvNurbsCurve2D, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvNurbsCurve2D)

GvNurbsCurve2D::GvNurbsCurve2D()
{
    order.setValue(3);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"tessellation", tessellation, kExposed);
    table.addField(L"knot", knot, kExposed);
    table.addField(L"order", order, kExposed);
    table.addField(L"controlPoint", controlPoint, kExposed);
    table.addField(L"weight", weight, kExposed);
}

bool GvNurbsCurve2D::checkForTrimming(GReporter* reporter)
{
    // Unlike evaluate, this reports a curve of fewer than two points; knots of the wrong length
    // fail in both, as neither sets repairKnots.
    GvNurbsCurveCheck::Words words;
    words.tooFewPoints = L"NurbsCurve2D: Bad length of control point vector";
    words.order = L"NurbsCurve2D: Unsupported order";
    words.knotLength = L"NurbsCurve2D: Bad length of knot vector";
    words.decreasing = L"NurbsCurve2D: nonincreasing elements!";
    words.weightLength = L"NurbsCurve2D: Bad length of keyWeight";
    words.fillWeights = true;
    return GvNurbsCurveCheck::check(reporter, controlPoint.getCount(), order.getValue(), knot, weight, words);
}

bool GvNurbsCurve2D::evaluate(int32_t steps, PointArray& out)
{
    const int32_t n = controlPoint.getCount();
    static constexpr GvNurbsCurveCheck::Words kWords{.order = L"NurbsCurve: Unsupported order",
                                                     .knotLength = L"NurbsCurve: Bad length of knot vector",
                                                     .decreasing = L"NurbsCurve: not increasing elements!",
                                                     .weightLength = L"NurbsCurve: Bad length of keyWeight",
                                                     .fillWeights = true};
    if (!check_.passes(GvNurbsCurveCheck::reporterOf(*this), n, order.getValue(), knot, weight, kWords))
        return false;
    const int32_t p = order.getValue() - 1;
    // A steps value of 1 or less falls back to 2n: 5 control points give 10 steps and 11 points.
    const int32_t s = std::min(steps > 1 ? steps : 2 * n, kMaxSteps);
    const float* knots = knot.getValues();
    // Taken after the check, because filling empty weights changes the field's values.
    const float* weights = weight.getCount() == n ? weight.getValues() : nullptr;
    const float t0 = knots[p];
    const float dt = (knots[n] - t0) / float(s);
    for (int32_t k = 0; k <= s; ++k) {
        // Rounding in t0 + k * dt could step past the last knot, so t is held at the end of the
        // range.
        const float t = std::min(t0 + float(k) * dt, knots[n]);
        const Point2d<float> point =
            GvNurbsBasis::evaluateCurve2D(n, p, knots, controlPoint.storage().data(), weights, t);
        out.append(Point3<float>{point.x, point.y, 0.0f});
    }
    return true;
}

int32_t GvNurbsCurve2D::doRender(GTraversal& traversal)
{
    const int32_t drawable = GvCurve2DDrawing::prepare(traversal);
    if (drawable < 0)
        return 0;
    PointArray points;
    // evaluate stands first so that the curve is still checked, and its errors reported, when
    // prepare returned 0 and nothing is drawn.
    if (!evaluate(tessellation.getValue(), points) || drawable == 0)
        return 0;
    return GvCurve2DDrawing::drawPolyline(traversal, points) ? 1 : 0;
}

bool GvNurbsCurve2D::getBBox(BBox& box)
{
    box.setEmpty();
    const int32_t n = controlPoint.getCount();
    const bool weighted = weight.getCount() >= n;
    for (int32_t i = 0; i < n; ++i) {
        const float w = weighted && weight[i] != 0.0f ? weight[i] : 1.0f;
        // Dividing by w turns the stored homogeneous point into its place in the plane: (3, 6)
        // with weight 3 gives (1, 2).
        box.extendByPoint(Point3<float>{controlPoint[i].x / w, controlPoint[i].y / w, 0.0f});
    }
    return !box.isEmpty();
}

int32_t GvNurbsCurve2D::fieldChanged(GvField*)
{
    changed = true;
    check_.reset();
    invalidate();
    return setChanged();
}
