#pragma once
// Combines tessellator vertices into plain per-vertex arrays: the position is appended to the vertices,
// and every attribute array that is not empty (normals, RGB colours, texture-coordinate sets) gets the
// weighted sum of its sources' entries at the new index; normals are normalised again. Source indexes
// outside an attribute array contribute nothing to it.

#include <cstdint>

#include "base/Array.h"
#include "geometry/GTessCombiner.h"

class GTessVertexArrays final : public GTessCombiner {
public:
    static constexpr int32_t kMaxTexCoordSets = 8;

    explicit GTessVertexArrays(PointArray& vertices) : vertices_(vertices) {}

    void setNormals(PointArray* normals) { normals_ = normals; }
    void setColors(PointArray* colors) { colors_ = colors; }
    // Sets beyond kMaxTexCoordSets are ignored.
    void setTexCoordSets(int32_t count, PointArray* const* sets);

    int32_t combineVertex(const double position[3], const int32_t sources[4], const float weights[4]) override;

private:
    PointArray& vertices_;
    PointArray* normals_ = nullptr;
    PointArray* colors_ = nullptr;
    PointArray* texCoordSets_[kMaxTexCoordSets] = {};
    int32_t texCoordSetCount_ = 0;
};
