#pragma once

// The base of the cube-map textures.

#include "nodes/texturing/GvTexture.h"

class GvEnvironmentTextureNode : public GvTexture {
    RT_DECLARE_TYPE(GvEnvironmentTextureNode);
    GV_DECLARE_FIELD_TABLE();

protected:
    GvEnvironmentTextureNode();
};
