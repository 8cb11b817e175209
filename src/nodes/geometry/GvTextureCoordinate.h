/*
 * Declares the concrete texture-coordinate node whose points are pairs of floats, readable through
 * the raw view that its base class leaves abstract.
 */
#pragma once

// The TextureCoordinate node: 2D texture coordinates.

#include <cstdint>

#include "nodes/geometry/GvTextureCoordinateNode.h"
#include "vrml/GvVectorFields.h"

class GvTextureCoordinate : public GvTextureCoordinateNode {
    RT_DECLARE_TYPE(GvTextureCoordinate);
    GV_DECLARE_FIELD_TABLE();

    GvTextureCoordinate();

    // 2 floats, stride 8.
    bool getVertexArray(int32_t& count, int32_t& components, int32_t& stride, const float*& data) const override;

    GvMFVec2f point;
};
