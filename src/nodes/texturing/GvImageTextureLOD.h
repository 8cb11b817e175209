#pragma once

// An ImageTexture that shows a loading texture while its image loads, writes a small PNG thumbnail of
// the decoded image beside the download cache, and shows that thumbnail (an ImageTexture of its own
// making) instead of the full image while showThumb is TRUE.

#include <cstdint>

#include "nodes/texturing/GvImageTexture.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GvImageTextureLOD : public GvImageTexture {
    RT_DECLARE_TYPE(GvImageTextureLOD);
    GV_DECLARE_FIELD_TABLE();

    // Thumbnail side when thumbSize gives none.
    static constexpr int32_t kDefaultThumbSize = 128;

    GvImageTextureLOD();
    ~GvImageTextureLOD() override;

    // Loads the loading and thumbnail textures; with a thumbnail shown the full image is not loaded.
    int32_t load(GTraversal& traversal) override;
    int32_t apply(GTraversal& traversal) override;
    // Writes the thumbnail from the decoded image (once), then makes the full texture and sends its size.
    int32_t setFromImageFile(GTraversal& traversal, GImageFile& file) override;
    int32_t doEvents(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    void deviceLost(GRenderState* renderState) override;
    void releaseResources(GRenderState* renderState) override;

    GvSFVec2f maxSize;
    GvSFNode loadingTexture;
    GvSFInt32 setLodIn;
    GvSFBool thumbEnabled;
    GvSFVec2f thumbSize;
    GvSFNode thumbTexture;
    GvSFBool showThumb;
    GvSFVec2f size;
    GvSFFloat aspect;

protected:
    bool isOutput(const GvField* field) const override
    {
        return field == &size || field == &aspect || GvImageTexture::isOutput(field);
    }

private:
    // The thumbnail shown while showThumb is TRUE, when thumbTexture holds a texture.
    GvTexture* shownThumbnail() const;
    // Writes the thumbnail of the decoded image and makes its ImageTexture; false when none was made.
    bool makeThumbnail(GTraversal& traversal, GImageFile& file);
};

// Where the thumbnail of localFile goes: beside it when it lies in the cache folder, else in the cache
// folder (or the temporary folder without one) under a name made of its folder; ".png" in place of the
// last extension. Folders end with '/'.
GString thumbnailPath(const GString& localFile, const GString& cacheFolder, const GString& temporaryFolder);
