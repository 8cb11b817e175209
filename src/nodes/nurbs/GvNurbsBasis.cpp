/*
 * Evaluates B-spline curves: findKnotSpan locates the knot interval holding t, basisFunctions
 * computes the p + 1 functions that are non-zero there, and evaluateCurve blends the matching
 * points. The knots must not decrease, which firstDecrease can check.
 */
#include "nodes/nurbs/GvNurbsBasis.h"

#include <algorithm>

namespace GvNurbsBasis {

int32_t findKnotSpan(int32_t count, int32_t p, float t, const float* knots)
{
    const int32_t last = count - 1;
    if (last < p)
        return p;
    // The last knot in p .. last that is <= t; a t below the range starts at p.
    const float* found = std::upper_bound(knots + p, knots + last + 1, t);
    // With p = 2, 4 points and knots 0 0 0 1 2 2 2, t = 2 gives i = 3, so the end of the range
    // falls into the last span.
    int32_t i = std::max(static_cast<int32_t>(found - knots) - 1, p);
    // An empty span (equal knots): the nearest non-empty one below, else above.
    int32_t down = i;
    while (down > p && !(knots[down] < knots[down + 1]))
        --down;
    if (knots[down] < knots[down + 1])
        return down;
    for (int32_t up = i + 1; up <= last; ++up) {
        if (knots[up] < knots[up + 1])
            return up;
    }
    return p;
}

// Builds the values degree by degree in place, so out needs p + 1 slots. For p = 1 between knots 0
// and 1, t = 0.25 gives 0.75 and 0.25.
void basisFunctions(int32_t i, int32_t p, float t, const float* knots, float* out)
{
    float left[kMaxOrder + 1];
    float right[kMaxOrder + 1];
    out[0] = 1.0f;
    for (int32_t j = 1; j <= p; ++j) {
        left[j] = t - knots[i + 1 - j];
        right[j] = knots[i + j] - t;
        float saved = 0.0f;
        for (int32_t r = 0; r < j; ++r) {
            const float denominator = right[r + 1] + left[j - r];
            // Repeated knots can make the denominator zero; such a term counts as 0.
            const float temp = denominator != 0.0f ? out[r] / denominator : 0.0f;
            out[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        out[j] = saved;
    }
}

namespace {

template <class Point, class Add>
Point evaluateCurve(int32_t count, int32_t p, const float* knots, const Point* points, const float* weights,
                    float t, Add add)
{
    float n[kMaxOrder + 1];
    const int32_t span = findKnotSpan(count, p, t, knots);
    basisFunctions(span, p, t, knots, n);
    Point sum{};
    float weight = 0.0f;
    for (int32_t k = 0; k <= p; ++k) {
        const int32_t index = span - p + k;
        sum = add(sum, points[index], n[k]);
        if (weights != nullptr)
            weight += n[k] * weights[index];
    }
    // add computes sum + f * point, so starting from a zero point it serves as a plain scaling by
    // 1 / weight.
    if (weights != nullptr && weight != 0.0f)
        sum = add(Point{}, sum, 1.0f / weight);
    return sum;
}

}  // namespace

Point2d<float> evaluateCurve2D(int32_t count, int32_t p, const float* knots, const Point2d<float>* points,
                               const float* weights, float t)
{
    return evaluateCurve(count, p, knots, points, weights, t,
                         [](const Point2d<float>& sum, const Point2d<float>& point, float f) {
                             return Point2d<float>{sum.x + f * point.x, sum.y + f * point.y};
                         });
}

Point3<float> evaluateCurve3D(int32_t count, int32_t p, const float* knots, const Point3<float>* points,
                              const float* weights, float t)
{
    return evaluateCurve(count, p, knots, points, weights, t,
                         [](const Point3<float>& sum, const Point3<float>& point, float f) {
                             return Point3<float>{sum.x + f * point.x, sum.y + f * point.y, sum.z + f * point.z};
                         });
}

// Returns the index of the first knot smaller than its predecessor: 3 for 0 0 2 1. Since index 0
// has no predecessor, 0 can mean that there is none.
int32_t firstDecrease(int32_t count, const float* knots)
{
    for (int32_t i = 1; i < count; ++i) {
        if (knots[i - 1] > knots[i])
            return i;
    }
    return 0;
}

}  // namespace GvNurbsBasis
