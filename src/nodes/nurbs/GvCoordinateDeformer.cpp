/*
 * Moves the points of input Coordinate nodes through a three-dimensional B-spline lattice and
 * stores the results in the paired output nodes. Drawing drives it: doRender calls deform, which
 * checks the lattice through validate if a field has changed since the last check, then sends each
 * point through mapPoint. The verdict is cached in validated_ and invalid_, and fieldChanged
 * discards it. Mapping relies on validate having passed, since it indexes knots and control points
 * without further checks.
 */
#include "nodes/nurbs/GvCoordinateDeformer.h"

#include <climits>
#include <vector>

#include "base/Matrix.h"
#include "geometry/GUniformKnotVector.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/nurbs/GvNurbsBasis.h"
#include "nodes/nurbs/GvNurbsCurveCheck.h"
#include "nodes/geometry/GvCoordinate.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvCoordinateDeformer, GvGroup)
GV_DEFINE_FIELD_TABLE(GvCoordinateDeformer)

GvCoordinateDeformer::GvCoordinateDeformer()
{
    // Order 2 is degree 1, so without other settings the lattice interpolates linearly between
    // neighbouring points.
    uOrder.setValue(2);
    vOrder.setValue(2);
    wOrder.setValue(2);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, kExposed);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"uDimension", uDimension, kExposed);
    table.addField(L"vDimension", vDimension, kExposed);
    table.addField(L"wDimension", wDimension, kExposed);
    table.addField(L"uKnot", uKnot, kExposed);
    table.addField(L"vKnot", vKnot, kExposed);
    table.addField(L"wKnot", wKnot, kExposed);
    table.addField(L"uOrder", uOrder, kExposed);
    table.addField(L"vOrder", vOrder, kExposed);
    table.addField(L"wOrder", wOrder, kExposed);
    table.addField(L"controlPoint", controlPoint, kExposed);
    table.addField(L"weight", weight, kExposed);
    table.addField(L"inputCoord", inputCoord, kExposed);
    table.addField(L"inputTransform", inputTransform, kExposed);
    table.addField(L"outputCoord", outputCoord, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

// Checks u, v and w in turn and may replace a knot vector of the wrong length. Only a bad order
// and a bad knot count are reported; the other failures return false silently.
bool GvCoordinateDeformer::validate(GReporter* reporter)
{
    GvSFInt32* dimensions[3] = {&uDimension, &vDimension, &wDimension};
    GvSFInt32* orders[3] = {&uOrder, &vOrder, &wOrder};
    GvMFFloat* knots[3] = {&uKnot, &vKnot, &wKnot};
    // Held in 64 bits and compared after each factor, so the product of three 32-bit dimensions is
    // caught before it can overflow. mapPoint can then compute its indices in 32 bits.
    int64_t lattice = 1;
    for (int32_t d = 0; d < 3; ++d) {
        const int32_t dimension = dimensions[d]->getValue();
        const int32_t order = orders[d]->getValue();
        if (dimension <= 1)
            return false;
        if (order < 1 || order > GvNurbsBasis::kMaxOrder) {
            reportError(reporter, L"CoordinateDeformer: Unsupported order");
            return false;
        }
        // Fewer points than the order leave no span to evaluate.
        if (dimension < order)
            return false;
        GvMFFloat& knot = *knots[d];
        // A B-spline needs one knot per point plus the order: 4 points of order 3 take 7 knots.
        const int32_t expected = dimension + order;
        if (knot.getCount() != expected) {
            reportError(reporter, L"CoordinateDeformer: Bad length of knot vector");
            reportError(reporter, L"Got %i, Expected %i", knot.getCount(), expected);
            reportError(reporter, L"take default knot vector instead!");
            std::vector<float> uniform(static_cast<size_t>(expected));
            uniformKnotVector(dimension - 1, order - 1, uniform.data());
            GvNurbsCurveCheck::storeQuietly(knot, [&] { knot.setValues(expected, uniform.data()); });
        }
        // These two knots bound the usable parameter range, knots 2 and 4 for order 3 and 4
        // points. It must not be empty; the negated comparison also rejects NaN.
        if (!(knot[order - 1] < knot[dimension]))
            return false;
        lattice *= dimension;
        if (lattice > INT32_MAX)
            return false;
    }
    // A lattice short of its points is never read past its end.
    return controlPoint.getCount() >= lattice;
}

// Uses the point's x, y and z as the parameters u, v and w. Each direction yields its knot span
// and order-many basis values, and the result is the sum of the surrounding control points
// weighted by the products of those values.
bool GvCoordinateDeformer::mapPoint(const Point3<float>& point, Point3<float>& out) const
{
    const GvSFInt32* dimensions[3] = {&uDimension, &vDimension, &wDimension};
    const GvSFInt32* orders[3] = {&uOrder, &vOrder, &wOrder};
    const GvMFFloat* knots[3] = {&uKnot, &vKnot, &wKnot};
    const float coordinates[3] = {point.x, point.y, point.z};
    float basis[3][GvNurbsBasis::kMaxOrder + 1];
    int32_t first[3];
    for (int32_t d = 0; d < 3; ++d) {
        const int32_t n = dimensions[d]->getValue();
        const int32_t p = orders[d]->getValue() - 1;
        const float* k = knots[d]->getValues();
        const float t = coordinates[d];
        // Both ends of the range belong to the lattice. Written as a negation so that a NaN
        // coordinate counts as outside.
        if (!(t >= k[p] && t <= k[n]))
            return false;
        const int32_t span = GvNurbsBasis::findKnotSpan(n, p, t, k);
        GvNurbsBasis::basisFunctions(span, p, t, k, basis[d]);
        // Only the p + 1 control points from here on influence this parameter.
        first[d] = span - p;
    }
    const int32_t uCount = uDimension.getValue();
    const int32_t uvCount = uCount * vDimension.getValue();
    // Weights count only if there is one for each control point; otherwise the lattice is treated
    // as non-rational.
    const bool weighted = weight.getCount() >= controlPoint.getCount();
    Point3<float> sum{0, 0, 0};
    float weightSum = 0.0f;
    for (int32_t i = 0; i < wOrder.getValue(); ++i) {
        for (int32_t j = 0; j < vOrder.getValue(); ++j) {
            for (int32_t k = 0; k < uOrder.getValue(); ++k) {
                const float n = basis[2][i] * basis[1][j] * basis[0][k];
                // u runs fastest, then v, then w. With dimensions 4, 3 and 2, the point at u 1, v
                // 2, w 1 has index 1 * 12 + 2 * 4 + 1 = 21.
                const int32_t index = (first[2] + i) * uvCount + (first[1] + j) * uCount + first[0] + k;
                sum += controlPoint[index] * n;
                if (weighted)
                    weightSum += n * weight[index];
            }
        }
    }
    // Control points are summed as stored, and the weights enter only through this divisor: if all
    // weights are 2, the sum is halved. A zero weight sum leaves it undivided.
    out = weighted && weightSum != 0.0f ? sum * (1.0f / weightSum) : sum;
    return true;
}

void GvCoordinateDeformer::deform()
{
    if (!validated_) {
        GvBrowserServices* browser = getBrowser();
        invalid_ = !validate(browser != nullptr ? browser->getReporter() : nullptr);
        validated_ = true;
    }
    if (invalid_)
        return;
    // Inputs and outputs pair up by index; surplus entries on either side are ignored.
    const int32_t pairs = std::min(inputCoord.getCount(), outputCoord.getCount());
    std::vector<Point3<float>> points;
    for (int32_t i = 0; i < pairs; ++i) {
        auto* input = rtCast<GvCoordinate>(gvface::resolved(inputCoord.get1Value(i)));
        auto* output = rtCast<GvCoordinate>(gvface::resolved(outputCoord.get1Value(i)));
        if (input == nullptr || output == nullptr)
            continue;
        const int32_t count = input->point.getCount();
        // The buffer ends up with at least count points either way. A shorter output starts from
        // the input's points; a longer one keeps its extra points, so 5 inputs and 8 outputs leave
        // points 5 to 7 unchanged.
        if (output->point.getCount() < count)
            points.assign(input->point.storage().data(), input->point.storage().data() + count);
        else
            points.assign(output->point.storage().data(), output->point.storage().data() + output->point.getCount());
        // Transforms are optional per pair; without one the input points are used as they are.
        GvTransform* transform = i < inputTransform.getCount()
                                     ? rtCast<GvTransform>(gvface::resolved(inputTransform.get1Value(i)))
                                     : nullptr;
        for (int32_t k = 0; k < count; ++k) {
            Point3<float> source = input->point[k];
            if (transform != nullptr) {
                Point3<float> moved;
                transform->getMatrix().transformPoint(source, moved);
                source = moved;
            }
            Point3<float> mapped;
            // A point outside the lattice keeps what the buffer was started with.
            if (mapPoint(source, mapped))
                points[k] = mapped;
        }
        output->point.setValues(static_cast<int32_t>(points.size()), points.data());
    }
}

int32_t GvCoordinateDeformer::doRender(GTraversal& traversal)
{
    // The scan comes first because the box flag tested next is read from the group flags.
    if ((groupFlags() & kScanned) == 0)
        scanChildren();
    if ((groupFlags() & kHasDeclaredBox) != 0 && !isBBoxInFrustum(traversal, false))
        return kCulled;
    // Deforming after the frustum test spares the work for a culled group, and doing it before the
    // base class draws lets the children show the new points.
    deform();
    return GvGroup::doRender(traversal);
}

int32_t GvCoordinateDeformer::fieldChanged(GvField* field)
{
    validated_ = false;
    return GvGroup::fieldChanged(field);
}
