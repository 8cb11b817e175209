#pragma once

// The OpenGL program of a vertex and a fragment node (either may be missing), as a ShaderAppearance or an
// Appearance holds it: linked again whenever one of the two was compiled anew, then used with the nodes'
// parameter values uploaded.

#include <cstdint>

#include "nodes/shape/GvAppearanceShader.h"

class GShader;
class GglRenderTraversal;
class GvSingleStageShader;

class GvLinkedStages : public GvAppearanceShaderState {
public:
    GvLinkedStages() = default;
    ~GvLinkedStages() override;
    GvLinkedStages(const GvLinkedStages&) = delete;
    GvLinkedStages& operator=(const GvLinkedStages&) = delete;

    // v and f are the nodes' apply answers (0 for a missing node). With neither below 0 the program is
    // linked when needed, made current and fed the parameters; true when it is in use. Otherwise, and when
    // it cannot be used, no program is bound.
    bool use(GglRenderTraversal& traversal, GvSingleStageShader* vertex, int32_t v, GvSingleStageShader* pixel,
             int32_t f, const wchar_t* name);
    // The program linked last; null before.
    GShader* program() const { return program_; }

private:
    GShader* program_ = nullptr;
};
