#pragma once

// A volume texture given as a list of 2D textures, one a slice.

#include "nodes/texturing/GvTexture3DNode.h"
#include "vrml/GvNodeFields.h"

class GvComposedTexture3D : public GvTexture3DNode {
    RT_DECLARE_TYPE(GvComposedTexture3D);
    GV_DECLARE_FIELD_TABLE();

    GvComposedTexture3D();

    // Metadata becomes the node's metadata; any other node is appended to texture.
    bool addChild(GvNode* child) override;

    GvMFNode texture;
};
