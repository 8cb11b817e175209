#pragma once

// A ScaledImage: an Image whose picture is taken from a source node (an Image, a ScaledImage or a
// PixelTexture) and given a computed size: the window's, a fixed one, or a factor of the source's. A
// size scaled to the window follows the viewport at every render. Made through its type record only.

#include <cstdint>

#include "nodes/texturing/GvImage.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GvScaledImage : public GvImage {
    RT_DECLARE_TYPE(GvScaledImage);
    GV_DECLARE_FIELD_TABLE();

    // Values of scale.
    static constexpr int32_t kScaleNone = 0;
    static constexpr int32_t kScaleToWindow = 1;
    static constexpr int32_t kScaleToSize = 2;
    static constexpr int32_t kScaleByFactor = 3;

    GvScaledImage();
    ~GvScaledImage() override;

    // The picture from srcImage at the target size; 1 when made or already right, 0 without a usable
    // source or size, -1 for a window size outside a render.
    int32_t rescale(GTraversal& traversal, bool rendering);

    int32_t load(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    GvSFNode srcImage;
    GvSFEnum scale;
    GvSFVec2f scaleFactor;
    GvSFBool filter;
};
