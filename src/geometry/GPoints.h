#pragma once

// A point set: vertices without faces, drawn as points.

#include <cstdint>

#include "geometry/GShell.h"

class GPoints : public GShell {
    RT_DECLARE_TYPE(GPoints);

    GPoints();
    GPoints(int32_t n, const Point3<float>* points);

    // 1, i for every vertex i.
    int32_t getFaceList(Array<int32_t>& list) const override;

protected:
    ~GPoints() override;
};
