#pragma once

// A texture drawn from a 2D scene: the nodes below it form a scene of their own.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvCompositeTexture2D : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvCompositeTexture2D);
    GV_DECLARE_FIELD_TABLE();

    GvCompositeTexture2D();

    GvMFNode children;
};
