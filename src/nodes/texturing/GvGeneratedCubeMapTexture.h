#pragma once

// A cube map rendered from the scene. Only its fields live here: applied, it draws untextured.

#include "nodes/texturing/GvEnvironmentTextureNode.h"
#include "vrml/GvScalarFields.h"

class GvGeneratedCubeMapTexture : public GvEnvironmentTextureNode {
    RT_DECLARE_TYPE(GvGeneratedCubeMapTexture);
    GV_DECLARE_FIELD_TABLE();

    GvGeneratedCubeMapTexture();

    bool rendersScene() const override { return true; }

    GvSFString update;
    GvSFInt32 size;
};
