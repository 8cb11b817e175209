/*
 * Decides whether a curve's fields can be evaluated, testing from the point count to the weights
 * so that later tests can rely on earlier ones. On the way it may replace a knot vector of the
 * wrong length or fill empty weights, and a replaced knot vector stays in the field even if a
 * later test fails.
 */
#include "nodes/nurbs/GvNurbsCurveCheck.h"

#include <vector>

#include "geometry/GUniformKnotVector.h"
#include "io/GReporter.h"
#include "nodes/nurbs/GvNurbsBasis.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"
#include "vrml/GvNumericFields.h"

namespace GvNurbsCurveCheck {

GReporter* reporterOf(const GvNode& node)
{
    GvBrowserServices* browser = node.getBrowser();
    return browser != nullptr ? browser->getReporter() : nullptr;
}

bool check(GReporter* reporter, int32_t count, int32_t order, GvMFFloat& knot, GvMFFloat& weight,
           const Words& words)
{
    if (count <= 1) {
        if (words.tooFewPoints != nullptr)
            reportError(reporter, L"%s", words.tooFewPoints);
        return false;
    }
    if (order < 1 || order > GvNurbsBasis::kMaxOrder) {
        reportError(reporter, L"%s", words.order);
        return false;
    }
    // A curve of fewer points than its order has no span to evaluate.
    if (count < order)
        return false;
    // A curve of degree order - 1 needs count + order knots: 4 points of order 3 need 7.
    const int32_t expected = count + order;
    if (knot.getCount() != expected) {
        reportError(reporter, L"%s", words.knotLength);
        reportError(reporter, L"Got %i, Expected %i", knot.getCount(), expected);
        if (!words.repairKnots)
            return false;
        reportError(reporter, L"take default knot vector instead!");
        std::vector<float> uniform(static_cast<size_t>(expected));
        uniformKnotVector(count - 1, order - 1, uniform.data());
        storeQuietly(knot, [&] { knot.setValues(expected, uniform.data()); });
    }
    // 0 can mean no decrease because the first knot has none before it.
    if (GvNurbsBasis::firstDecrease(expected, knot.getValues()) != 0) {
        reportError(reporter, L"%s", words.decreasing);
        return false;
    }
    // Written as a negated less-than so that a NaN at either end fails too.
    if (!(knot.getValues()[order - 1] < knot.getValues()[count]))
        return false;
    if (weight.getCount() == 0 && words.fillWeights) {
        const std::vector<float> ones(static_cast<size_t>(count), 1.0f);
        storeQuietly(weight, [&] { weight.setValues(count, ones.data()); });
    }
    if (weight.getCount() != 0 && weight.getCount() != count) {
        reportError(reporter, L"%s", words.weightLength);
        return false;
    }
    return true;
}

}  // namespace GvNurbsCurveCheck
