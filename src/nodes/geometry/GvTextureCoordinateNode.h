#pragma once

// The base of the texture-coordinate nodes (TextureCoordinate, TextureCoordinate3D, TextureCoordinate4D).

#include <cstdint>

#include "nodes/geometry/GvGeometryAttribute.h"

class GvTextureCoordinateNode : public GvGeometryAttribute {
    RT_DECLARE_TYPE(GvTextureCoordinateNode);
    GV_DECLARE_FIELD_TABLE();

    // A raw view of the node's points, valid until its field changes; false when empty.
    virtual bool getVertexArray(int32_t& count, int32_t& components, int32_t& stride,
                                const float*& data) const = 0;

protected:
    GvTextureCoordinateNode();
};
