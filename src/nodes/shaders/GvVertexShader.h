#pragma once

// The VertexShader node: the vertex stage of a ShaderAppearance, or a shader of an Appearance.

#include "nodes/shaders/GvSingleStageShader.h"

class GvVertexShader : public GvSingleStageShader {
    RT_DECLARE_TYPE(GvVertexShader);
    GV_DECLARE_FIELD_TABLE();

    GvVertexShader();
};
