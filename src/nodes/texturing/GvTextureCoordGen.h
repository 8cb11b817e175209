#pragma once

// The TextureCoordGen node: the extension node's texture-coordinate generator, with the normal- and
// reflection-map words on OpenGL and the expanded tangents.

#include "nodes/texturing/GvTexCoordGenNode.h"

class GvTextureCoordGen : public GvTexCoordGenNode {
    RT_DECLARE_TYPE(GvTextureCoordGen);
    GV_DECLARE_FIELD_TABLE();

    GvTextureCoordGen();

protected:
    bool extendedModes() const override { return true; }
};
