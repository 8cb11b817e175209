#pragma once

// The Image node: an image texture whose picture lives in an SFImage field, so that other nodes (an
// ImageElevationGrid's heights and colours) can read the decoded pixels. Its url is decoded into the field
// on first demand; alpha or a colour key is then applied to the pixels.

#include <cstdint>

#include "nodes/texturing/GvImageTexture.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvSFImage.h"
#include "vrml/GvVectorFields.h"

class GTraversal;

class GvImage : public GvImageTexture {
    RT_DECLARE_TYPE(GvImage);
    GV_DECLARE_FIELD_TABLE();

    GvImage();
    ~GvImage() override;

    // Updates the picture for traversal (decodes the url list once) and answers it: null while it has no
    // pixels.
    const GvSFImage* getImage(GTraversal& traversal);
    // Applies alpha (all pixels, or those of alphaColor once that was set); 0 while alpha holds its default.
    int32_t applyAlpha();
    int32_t fieldChanged(GvField* field) override;

    GvSFImage image;
    GvSFFloat alpha;
    GvSFColor alphaColor;

private:
    // The url entries were tried (one pass, like the other media a node reads synchronously).
    bool decoded_ = false;
};
