#pragma once

// The PackagedShader node: an effect file with technique selection. Effects are a Direct3D 9 matter:
// on OpenGL every url entry is refused, so the node works through its url list and gives up.

#include <cstdint>

#include "nodes/shaders/GvX3DShaderNode.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvStringFields.h"

class GvPackagedShader : public GvX3DShaderNode {
    RT_DECLARE_TYPE(GvPackagedShader);
    GV_DECLARE_FIELD_TABLE();

    GvPackagedShader();

    // Loads the url when not compiled; 0 on OpenGL (no effect is ever made there), -1 on other kinds.
    int32_t apply(GglRenderTraversal& traversal) override;

    GvSFString technique;
    GvSFBool debug;
};
