#pragma once

// A cube map read from one file holding all six faces. Only its fields live here: applied, it draws
// untextured.

#include "nodes/texturing/GvEnvironmentTextureNode.h"

class GvImageCubeMapTexture : public GvEnvironmentTextureNode {
    RT_DECLARE_TYPE(GvImageCubeMapTexture);
    GV_DECLARE_FIELD_TABLE();

    GvImageCubeMapTexture();

    GvMFUrl url;
};
