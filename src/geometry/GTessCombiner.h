#pragma once
// Where the polygon tessellator puts the vertices it makes where contours cross: a shell appends an
// interpolated vertex record.

#include <cstdint>

class GTessCombiner {
public:
    virtual ~GTessCombiner() = default;

    // A new vertex at position, made from up to four source vertices (face-list indexes) with their
    // weights; an absent source has weight 0. Answers the index the triangles are to use for it.
    virtual int32_t combineVertex(const double position[3], const int32_t sources[4], const float weights[4]) = 0;
};
