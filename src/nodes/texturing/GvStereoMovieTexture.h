#pragma once

// The StereoMovieTexture node: a movie texture for stereoscopic and multi-view video. On Direct3D 9 its
// player delivers one texture per eye (one stream, or a left and a right stream); for each rendered view
// it applies one of them with the layout's texture matrix (side by side, above and below, 3 x 3 tiles),
// and it can record every applied frame pair as DDS files below the host's dump folder. Elsewhere it plays
// as a MovieTexture.

#include <cstdint>
#include <memory>

#include "base/Matrix.h"
#include "nodes/texturing/GvMovieTexture.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvScalarFields.h"

class GTexturePostProcess;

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
    void deviceLost(GRenderState* renderState) override;

    int32_t layout() const { return layout_; }
    int32_t recordCounter() const { return recordCounter_; }
    // The right eye's device texture of a two-stream pair.
    const GTextureHandle& rightEye() const { return rightHandle_; }
    // The blur of the left eye's frames, while "blur" is on and it runs.
    const GTexturePostProcess* blur() const { return blur_.get(); }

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
    // With "blur" on in "parameter": the left eye's frame through the blur, whose output the node holds.
    // False when blur is off or cannot run (the frame then goes to the node's texture as it is).
    bool applyBlurredFrame(GTraversal& traversal, GRenderState& state);
    // The blur made at the size of the frame in the node's texture, which becomes its input; false, after
    // a message, when it cannot be made.
    bool startBlur(GTraversal& traversal, GRenderState& state);
    // The blur goes; the node holds its input, the movie's own texture, again.
    void dropBlur();

    int32_t layout_ = 1;
    GTextureHandle rightHandle_;
    int32_t recordCounter_ = 0;
    std::unique_ptr<GTexturePostProcess> blur_;
    GvBudgetCharge blurCharge_;
    // The blur could not be made for this media; tried again at the next open.
    bool blurRefused_ = false;
};
