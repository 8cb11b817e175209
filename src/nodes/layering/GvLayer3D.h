#pragma once

// A 3D layer: the nodes below it form a scene of their own.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvLayer3D : public GvChildNode {
    RT_DECLARE_TYPE(GvLayer3D);
    GV_DECLARE_FIELD_TABLE();

    GvLayer3D();

    GvMFNode children;
};
