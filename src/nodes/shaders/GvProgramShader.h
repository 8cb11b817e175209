#pragma once

// The ProgramShader node: a list of ShaderProgram nodes. Its fields are held and written; it makes no
// program of its own.

#include "nodes/shaders/GvX3DShaderNode.h"
#include "vrml/GvNodeFields.h"

class GvProgramShader : public GvX3DShaderNode {
    RT_DECLARE_TYPE(GvProgramShader);
    GV_DECLARE_FIELD_TABLE();

    GvProgramShader();

    GvMFNode programs;
};
