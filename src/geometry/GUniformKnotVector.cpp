#include "geometry/GUniformKnotVector.h"

template <class Real>
void uniformKnotVector(int32_t n, int32_t p, Real* out)
{
    if (n < 0 || p < 0 || out == nullptr)
        return;
    for (int32_t i = 0; i <= p; ++i)
        out[i] = Real(0);
    const Real step = Real(1) / Real(n - p + 1);
    for (int32_t i = 1; i <= n - p; ++i)
        out[p + i] = Real(i) * step;
    for (int32_t i = 0; i <= p; ++i)
        out[n + 1 + i] = Real(1);
}

template void uniformKnotVector<float>(int32_t, int32_t, float*);
template void uniformKnotVector<double>(int32_t, int32_t, double*);
