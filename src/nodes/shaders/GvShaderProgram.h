#pragma once

// The ShaderProgram node: one stage of a ProgramShader. It holds its fields, declared ones included,
// and compiles nothing.

#include "nodes/shaders/GvShaderNode.h"
#include "vrml/GvStringFields.h"

class GvShaderProgram : public GvShaderNode {
    RT_DECLARE_TYPE(GvShaderProgram);
    GV_DECLARE_FIELD_TABLE();

    GvShaderProgram();

    GvSFString type;
};
