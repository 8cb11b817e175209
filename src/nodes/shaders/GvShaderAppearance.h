#pragma once

// The ShaderAppearance node: an appearance with a vertex and a fragment shader. On OpenGL it links the
// two into a program of its own; a side whose shader fails falls back to the plain appearance.

#include <cstdint>

#include "nodes/shaders/GvLinkedStages.h"
#include "nodes/shape/GvAppearance.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GShader;
class GvFragmentShader;
class GvVertexShader;

class GvShaderAppearance : public GvAppearance {
    RT_DECLARE_TYPE(GvShaderAppearance);
    GV_DECLARE_FIELD_TABLE();

    GvShaderAppearance();
    ~GvShaderAppearance() override;

    // The shaders with their program, then the material and texture transform; the plain appearance
    // when the fragment side has no working shader.
    int32_t apply(GTraversal& traversal) override;
    int32_t applyAppearance(GglRenderTraversal& traversal) override;
    // A VertexShader or FragmentShader goes to its field; anything else as the Appearance takes it.
    bool addChild(GvNode* child) override;
    int32_t doEvents(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    // The program linked last; null before.
    GShader* program() const { return stages_.program(); }

    GvSFNode fragmentShader;
    GvSFNode vertexShader;
    GvSFBool transparent;

private:
    int32_t applyShaders(GglRenderTraversal& traversal);
    // Empties a field holding another node type and reports it.
    void checkShaderFields();

    GvLinkedStages stages_;
    bool checkTypes_ = true;
};
