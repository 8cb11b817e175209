#pragma once

// The FragmentShader node: the fragment stage of a ShaderAppearance, or a shader of an Appearance.

#include "nodes/shaders/GvSingleStageShader.h"

class GvFragmentShader : public GvSingleStageShader {
    RT_DECLARE_TYPE(GvFragmentShader);
    GV_DECLARE_FIELD_TABLE();

    GvFragmentShader();
};
