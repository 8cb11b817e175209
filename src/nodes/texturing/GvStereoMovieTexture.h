#pragma once

// The StereoMovieTexture node: a movie texture for stereoscopic and multi-view video. On Direct3D 9 its
// player delivers one texture per eye (one stream, or a left and a right stream); for each rendered view
// it applies one of them with the layout's texture matrix (side by side, above and below, 3 x 3 tiles),
// and it can record every applied frame pair as DDS files below the host's dump folder. Elsewhere it plays
// as a MovieTexture.

#include <cstdint>

#include "base/Matrix.h"
#include "nodes/texturing/GvMovieTexture.h"
#include "vrml/GvScalarFields.h"

class GvStereoMovieTexture : public GvMovieTexture {
    RT_DECLARE_TYPE(GvStereoMovieTexture);
    GV_DECLARE_FIELD_TABLE();

    GvStereoMovieTexture();
    ~GvStereoMovieTexture() override;

    // Which texture (0 left, 1 or more right) and source view the layout gives view of views.
    struct ViewChoice {
        int32_t texture = 0;
        int32_t source = 0;
    };
    static ViewChoice chooseView(int32_t layout, int32_t view, int32_t views, const GvMFInt32& viewMap);

    int32_t openMedia(GTraversal& traversal, const wchar_t* localFile, const wchar_t* url, int32_t fileType) override;
    void closeMedia() override;
    int32_t apply(GTraversal& traversal) override;

    int32_t layout() const { return layout_; }
    int32_t recordCounter() const { return recordCounter_; }
    // The right eye's device texture of a two-stream pair.
    const GTextureHandle& rightEye() const { return rightHandle_; }

    GvSFString type;
    GvMFInt32 viewMap;
    GvMFString rightUrl;
    GvMFNode textureTransform;
    GvSFTime onSaveTexture;

protected:
    bool isOutput(const GvField* field) const override;
    GString texturePlayerName(const wchar_t* name) const override;
    void openFurtherStreams(GRenderState& state, DSPlayerTex& player, const wchar_t* name) override;

private:
    // Writes the eyes' current frames as DDS files when "recordFrames" is on; resets the counter when off.
    void recordFrames(GTraversal& traversal);

    int32_t layout_ = 1;
    GTextureHandle rightHandle_;
    int32_t recordCounter_ = 0;
};
