#pragma once

// The NurbsPositionInterpolator node: "set_fraction" picks a point on a rational B-spline curve through
// "keyValue" and sends it as "value".

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "nodes/nurbs/GvNurbsCurveCheck.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GvNurbsPositionInterpolator : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvNurbsPositionInterpolator);
    GV_DECLARE_FIELD_TABLE();

    GvNurbsPositionInterpolator();

    void evaluate(float fraction) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFInt32 dimension;
    GvMFFloat knot;
    GvSFInt32 order;
    GvSFBool fractionAbsolute;
    GvMFFloat keyWeight;
    GvMFVec3f keyValue;
    GvSFVec3f value;

private:
    GvNurbsCurveCheck::Once check_;
};
