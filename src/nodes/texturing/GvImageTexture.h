#pragma once

// The ImageTexture node: a texture read from the first usable file of its url list. Until the image
// loader reaches it, the node reads and writes its fields and draws untextured.

#include "nodes/texturing/GvTexture.h"

class GvImageTexture : public GvTexture {
    RT_DECLARE_TYPE(GvImageTexture);
    GV_DECLARE_FIELD_TABLE();

    GvImageTexture();

protected:
    bool isOutput(const GvField* field) const override { return field == &isLoaded || GvTexture::isOutput(field); }

public:
    GvMFString url;
    GvSFBool setUnload;
    GvSFBool isLoaded;
};
