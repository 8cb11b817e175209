#pragma once

// The Image node: an image texture whose picture lives in an SFImage field, so that other nodes (an
// ImageElevationGrid's heights and colours, a ScaledImage) can read the decoded pixels. Its url goes
// through the ImageTexture file machine, but the arrived file is decoded into the field; alpha or a
// colour key is then applied to the pixels, and the device texture is made from the field. A changed
// image field is uploaded again at the next render.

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

    // The picture for a traversal that reads it (decodes the url list once, synchronously); null while it
    // has no pixels.
    const GvSFImage* getImage(GTraversal& traversal);
    // The picture while rendering: runs the url machine while the node is not applied.
    const GvSFImage* getImageForRender(GTraversal& traversal);
    // Applies alpha (all pixels, or those of alphaColor once that was set); 0 while alpha holds its default.
    int32_t applyAlpha();
    // The local file decoded into the image, alpha applied; 1, or the decoder's negative result. The node
    // counts as applied either way.
    virtual int32_t decodeIntoImage(const wchar_t* localFile, int32_t fileType);

    // The url machine while the url list was not run to its end, then the device texture from the image
    // when that changed or has none.
    int32_t load(GTraversal& traversal) override;
    // The arrived file goes into the image field first.
    int32_t setFromImageFile(GTraversal& traversal, GImageFile& file) override;
    int32_t setFromImage(GTraversal& traversal, GvSFImage& image) override;
    // Started in the foreground, and a url that fails is not reported.
    bool allowsBackgroundLoad() const override { return false; }
    bool reportsFailures() const override { return false; }
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    bool imageChanged() const { return imageChanged_; }

    GvSFImage image;
    GvSFFloat alpha;
    GvSFColor alphaColor;

protected:
    // Adds the fields of the Image table in its order, before those a derived class appends.
    void addImageFields(GvFieldTableBuilder& table);
    // The Image render: the url machine while not applied, the upload of a changed image; 1 when applied.
    int32_t renderImage(GTraversal& traversal);

private:
    bool hasPixels() const;

    // The image field changed since the device texture was made from it.
    bool imageChanged_ = false;
    // The url list was run to its end (decoded or failed) since it last changed.
    bool urlDone_ = false;
    // The image size the device texture was made from.
    int32_t uploadedWidth_ = 0;
    int32_t uploadedHeight_ = 0;
};
