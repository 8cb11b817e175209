/*
 * Keeps texture coordinates as a list of three-float points and lends them out as one vertex
 * array, without copying them on the way.
 */
#pragma once

// The TextureCoordinate3D node: 3D texture coordinates.

#include <cstdint>

#include "nodes/geometry/GvTextureCoordinateNode.h"
#include "vrml/GvVectorFields.h"

class GvTextureCoordinate3D : public GvTextureCoordinateNode {
    RT_DECLARE_TYPE(GvTextureCoordinate3D);
    GV_DECLARE_FIELD_TABLE();

    GvTextureCoordinate3D();

    // 3 floats, stride 12.
    bool getVertexArray(int32_t& count, int32_t& components, int32_t& stride, const float*& data) const override;

    GvMFVec3f point;
};
