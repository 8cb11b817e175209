#pragma once

// The PixelTexture node: a texture made from the pixels of its SFImage. A new image of the same size
// refills the device texture in place; another size, or new parameter words, make a new one. An empty
// image draws untextured and reports nothing.

#include "nodes/texturing/GvTexture.h"
#include "vrml/GvSFImage.h"

class GvPixelTexture : public GvTexture {
    RT_DECLARE_TYPE(GvPixelTexture);
    GV_DECLARE_FIELD_TABLE();

    GvPixelTexture();

    // The device texture from the image (setFromImage).
    int32_t load(GTraversal& traversal) override;
    // Applies a valid texture; otherwise loads first and adds 0x20 after a successful load.
    int32_t apply(GTraversal& traversal) override;
    // Loads while texturing is off and the node holds no applied texture.
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFImage image;
};
