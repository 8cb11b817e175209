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
    int32_t loadFromFile(GTraversal& traversal, const wchar_t* localFile, const wchar_t* url, int32_t fileType,
                         int32_t flag, GImageBuffer* buffer) override;
    int32_t setFromImageFile(GTraversal& traversal, GImageFile& file) override;

    // Largest tile width and height; a component counts only above 31.
    GvSFVec2f maxTileSize;
    GvSFVec2f tileSize;
    GvSFVec2f size;
    GvSFFloat aspect;

protected:
    // As many device textures' worth as the back end makes tiles of one image.
    uint64_t decodeCap(GvTextureServices* services) const override;
    bool isOutput(const GvField* field) const override
    {
        return field == &tileSize || field == &size || field == &aspect || GvImageTexture::isOutput(field);
    }

private:
    // Whether the back end tiles this node's images: it can, and no "format" word asks for one texture.
    bool tiles(GRenderState* state) const;
    // The grid of tiles from image; sends size, tileSize and aspect. 1 when made, 0 when not.
    int32_t makeTiles(GRenderState& state, GImageBuffer& image);
};
