#pragma once

// The MovieTexture node: a texture that plays a movie file in a time window. Until movies are played, the
// node reads and writes its fields and draws untextured.

#include "nodes/texturing/GvTexture.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvMovieTexture : public GvTexture {
    RT_DECLARE_TYPE(GvMovieTexture);
    GV_DECLARE_FIELD_TABLE();

    GvMovieTexture();

protected:
    bool isOutput(const GvField* field) const override;

public:
    GvSFBool loop;
    GvSFFloat speed;
    GvSFTime startTime;
    GvSFTime stopTime;
    GvMFString url;
    GvSFTime duration;
    GvSFBool isActive;
    GvSFBool setPause;
    GvSFBool setUnload;
    GvSFTime setSeekTime;
    GvSFFloat setVolume;
    GvSFString setShowPropertyPage;
    GvSFBool isLoaded;
    GvSFBool isEos;
    GvSFTime mediaTime;
    GvSFVec2f imageSize;
    GvSFFloat imageAspect;
    GvSFBool scaleImage;
    GvSFBool load;
    GvSFBool thumbEnabled;
    GvSFVec2f thumbSize;
    GvSFNode thumbTexture;
    GvSFBool showThumb;
    GvSFBool stream;
};
