#pragma once

// The BumpTransform node: the bump-environment matrix (rows s and t) and the luminance scale and offset
// (l) of one multi-texture unit. Passive: the multi-texture reads it.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvVectorFields.h"

class GvBumpTransform : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvBumpTransform);
    GV_DECLARE_FIELD_TABLE();

    GvBumpTransform();

    int32_t fieldChanged(GvField* field) override;

    GvSFVec2f s;
    GvSFVec2f t;
    GvSFVec2f l;
};
