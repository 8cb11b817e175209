#pragma once

// The B-spline evaluation the NURBS nodes share: knot-span search, the non-zero basis functions of a span,
// and homogeneous curve points (sum N P / sum N w, or sum N P without weights).

#include <cstdint>

#include "base/GPoint.h"

namespace GvNurbsBasis {

// Orders above this are refused by every NURBS node.
constexpr int32_t kMaxOrder = 16;

// The span i of t among knots (count + p + 1 values) for count control points of degree p: knot[i] <= t <
// knot[i + 1] where such a span exists, always a non-empty span within p .. count - 1 when there is one
// (t at or past the end of the range takes the last), p when every span there is empty.
int32_t findKnotSpan(int32_t count, int32_t p, float t, const float* knots);
// The p + 1 basis functions non-zero on span i at t into out.
void basisFunctions(int32_t i, int32_t p, float t, const float* knots, float* out);
// The curve point of count 2D control points (weights may be null) at t.
Point2d<float> evaluateCurve2D(int32_t count, int32_t p, const float* knots, const Point2d<float>* points,
                               const float* weights, float t);
Point3<float> evaluateCurve3D(int32_t count, int32_t p, const float* knots, const Point3<float>* points,
                              const float* weights, float t);
// The first index at which knots decrease, or 0 when they never do.
int32_t firstDecrease(int32_t count, const float* knots);

}  // namespace GvNurbsBasis
