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

    // Only the faces pass (or the edges pass when it is off), then points, normals and box.
    int32_t glRender(GGeometryTraversal& traversal, GRenderState& renderState) override;
    // The vertices as points.
    int32_t glDrawFaces(GglRenderState& gl, bool faceNormals, bool vertexNormals, bool colors,
                        bool texCoords) override;

protected:
    ~GPoints() override;
};
