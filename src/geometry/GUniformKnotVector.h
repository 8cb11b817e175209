#pragma once

#include <cstdint>

// The clamped uniform knot vector of control points 0 .. n and degree p: n + p + 2 values, p + 1 zeros,
// the n - p interior knots i / (n - p + 1), then p + 1 ones. For n < p only the zeros and the ones (from
// index n + 1) are written. Nothing for a negative n or p.
template <class Real>
void uniformKnotVector(int32_t n, int32_t p, Real* out);
