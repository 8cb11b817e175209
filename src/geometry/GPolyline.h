#pragma once

// Polylines drawn as lines: each face is one open polyline (its last vertex is not joined to its first).
// Builders add the vertices and set one face per polyline.

#include <cstdint>

#include "geometry/GShell.h"

class GPolyline : public GShell {
    RT_DECLARE_TYPE(GPolyline);

    // No vertices, one empty face, one texture-coordinate set; drawn as a line list.
    GPolyline();

    // The faces as segments 2, a, b (a face of one index as 1, a).
    int32_t getFaceList(Array<int32_t>& list) const override;

protected:
    ~GPolyline() override;
};
