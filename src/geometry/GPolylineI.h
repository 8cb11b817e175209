#pragma once

// The indexed polyline: an indexed shell whose faces are open polylines (the last tuple of a face is not
// joined to its first), drawn as lines.

#include <cstdint>

#include "geometry/GShellI.h"

class GPolylineI : public GShellI {
    RT_DECLARE_TYPE(GPolylineI);

    // No vertices, tuples or faces; drawn as a line list.
    GPolylineI();

    // The faces as segments 2, a, b (a face of one index as 1, a).
    int32_t getFaceList(Array<int32_t>& list) const override;

protected:
    ~GPolylineI() override;
};
