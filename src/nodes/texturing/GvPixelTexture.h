#pragma once

// The PixelTexture node: a texture given inline as an SFImage. Until textures are made from images, the
// node reads and writes its fields and draws untextured.

#include "nodes/texturing/GvTexture.h"
#include "vrml/GvSFImage.h"

class GvPixelTexture : public GvTexture {
    RT_DECLARE_TYPE(GvPixelTexture);
    GV_DECLARE_FIELD_TABLE();

    GvPixelTexture();

    GvSFImage image;
};
