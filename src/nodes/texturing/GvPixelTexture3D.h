#pragma once

// A volume texture given in pixel form: width, height, depth, components, then the pixels.

#include "nodes/texturing/GvTexture3DNode.h"
#include "vrml/GvScalarFields.h"

class GvPixelTexture3D : public GvTexture3DNode {
    RT_DECLARE_TYPE(GvPixelTexture3D);
    GV_DECLARE_FIELD_TABLE();

    GvPixelTexture3D();

    GvMFInt32 image;
};
