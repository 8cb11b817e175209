#pragma once

// The base of the per-vertex attribute nodes (coordinates, normals, texture coordinates and generators).

#include "vrml/GvAbstractNodes.h"

class GvGeometryAttribute : public GvAttribute {
    RT_DECLARE_TYPE(GvGeometryAttribute);
    GV_DECLARE_FIELD_TABLE();

    ~GvGeometryAttribute() override;

protected:
    GvGeometryAttribute();
};
