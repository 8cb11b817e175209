#pragma once

// The Displacer node: per-coordinate offsets a Joint adds, scaled by weight, to the rest pose of the skin
// before it deforms it.

#include <cstdint>

#include "nodes/geometry/GvGeometryAttribute.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GvDisplacer : public GvGeometryAttribute {
    RT_DECLARE_TYPE(GvDisplacer);
    GV_DECLARE_FIELD_TABLE();

    GvDisplacer();
    ~GvDisplacer() override;

    GvMFInt32 coordIndex;
    GvMFVec3f displacements;
    GvSFString name;
    GvSFFloat weight;
};
