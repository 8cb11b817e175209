#pragma once

// The Normal node: normal vectors that face and grid geometry binds per vertex or per face.

#include <cstdint>

#include "nodes/geometry/GvGeometryAttribute.h"
#include "vrml/GvVectorFields.h"

class GvNormal : public GvGeometryAttribute {
    RT_DECLARE_TYPE(GvNormal);
    GV_DECLARE_FIELD_TABLE();

    GvNormal();

    // A raw view of "vector" (3 floats, stride 12), valid until the field changes; false when empty.
    bool getVertexArray(int32_t& count, int32_t& components, int32_t& stride, const float*& data) const;

    GvMFVec3f vector;
};
