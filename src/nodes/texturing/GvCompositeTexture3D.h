#pragma once

// A texture drawn from a 3D scene: the nodes below it form a scene of their own.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvCompositeTexture3D : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvCompositeTexture3D);
    GV_DECLARE_FIELD_TABLE();

    GvCompositeTexture3D();

    GvMFNode children;
};
