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

    // Only the faces pass (or the edges pass when it is off), then points, normals and box (GShellIGl.cpp).
    int32_t glRender(GGeometryTraversal& traversal, GRenderState& renderState) override;
    // One line strip per face; without faces one strip over all tuples, restarted every 256 with the
    // last tuple drawn again.
    int32_t glDrawFaces(GglRenderState& gl, bool faceNormals, bool vertexNormals, bool colors,
                        bool texCoords) override;

protected:
    ~GPolylineI() override;
};
