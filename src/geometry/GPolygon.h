#pragma once

// One polygon over all its vertices, in order.

#include <cstdint>

#include "geometry/GShell.h"

class GPolygon : public GShell {
    RT_DECLARE_TYPE(GPolygon);

    GPolygon();
    // The face list is n, 0, ..., n - 1 over the vertices actually stored.
    GPolygon(int32_t n, const Point3<float>* points);

protected:
    ~GPolygon() override;
};
