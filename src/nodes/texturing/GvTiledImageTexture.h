#pragma once

// An ImageTexture for images larger than the device's texture limit. Where the back end tiles, the image
// becomes a grid of textures and the node reports the image size, the tile size and the aspect; on OpenGL
// it is an ordinary texture and sends none of them. It never repeats and never loads in the background.

#include "nodes/texturing/GvImageTexture.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GvTiledImageTexture : public GvImageTexture {
    RT_DECLARE_TYPE(GvTiledImageTexture);
    GV_DECLARE_FIELD_TABLE();

    GvTiledImageTexture();
    ~GvTiledImageTexture() override;

    bool allowsBackgroundLoad() const override { return false; }

    // Largest tile width and height; a component counts only above 31.
    GvSFVec2f maxTileSize;
    GvSFVec2f tileSize;
    GvSFVec2f size;
    GvSFFloat aspect;

protected:
    bool isOutput(const GvField* field) const override
    {
        return field == &tileSize || field == &size || field == &aspect || GvImageTexture::isOutput(field);
    }
};
