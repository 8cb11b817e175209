#pragma once

// A 2D layer: the nodes below it form a scene of their own.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvLayer2D : public GvChildNode {
    RT_DECLARE_TYPE(GvLayer2D);
    GV_DECLARE_FIELD_TABLE();

    GvLayer2D();

    GvMFNode children;
};
