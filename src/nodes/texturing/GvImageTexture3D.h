#pragma once

// A volume texture given as image URLs.

#include "nodes/texturing/GvTexture3DNode.h"
#include "vrml/GvStringFields.h"

class GvImageTexture3D : public GvTexture3DNode {
    RT_DECLARE_TYPE(GvImageTexture3D);
    GV_DECLARE_FIELD_TABLE();

    GvImageTexture3D();

    GvMFUrl url;
};
