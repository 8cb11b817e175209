#pragma once

// The base of VertexShader and FragmentShader: one program for one stage, given inline after "glsl:" or
// in a file, with the parameters its body declares. On OpenGL it compiles one GLSL shader object; the
// ShaderAppearance links a vertex and a fragment node into a program.

#include <cstdint>

#include "nodes/shaders/GvShaderNode.h"

class GvSingleStageShader : public GvShaderNode {
    RT_DECLARE_TYPE(GvSingleStageShader);

    ~GvSingleStageShader() override;

    // The GLSL shader object once compiled; null otherwise.
    GShader* glShader() const { return glShader_; }
    // On Direct3D 9: the HLSL program, and the effect a vertex node holds instead; null otherwise.
    GShader* hlslProgram() const { return hlslProgram_; }
    GShader* effect() const { return effect_; }
    Stage stage() const { return stage_; }

    void releaseShaders() override;
    // The load result OR the stage's bit (1 vertex, 2 fragment) while the shader object is valid.
    int32_t apply(GglRenderTraversal& traversal) override;
    // On a state that runs GLSL the node runs in one program with the first node of the other stage after
    // it in shaders; the answer, 0 when no program is in use.
    int32_t applyInAppearance(GglRenderTraversal& traversal, GvMFNode& shaders, int32_t index,
                              std::unique_ptr<GvAppearanceShaderState>& kept, const wchar_t* name) override;
    // Whether a vertex and a fragment node (either may be null) link as one GLSL program: always on a state
    // that runs GLSL alone, on one that runs HLSL too when every node given holds GLSL.
    static bool pairLinksGlsl(GRenderState* state, const GvSingleStageShader* vertex,
                              const GvSingleStageShader* pixel);
    // GLSL (language 9) wherever the state runs it; every other language as an HLSL program of the stage, and
    // effects (language 10, files of no known language) in a vertex node, where the state runs HLSL.
    int32_t compileFromText(GglRenderTraversal& traversal, int32_t languageCode, const wchar_t* text, int32_t length,
                            GvBrowserServices* browser, const wchar_t* nameSource) override;
    int32_t compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath, int32_t fileType,
                            GvBrowserServices* browser) override;

protected:
    // The constructor of the concrete class registers the fields (registerStageFields) and makes the
    // interface (makeStageInterface).
    explicit GvSingleStageShader(Stage stage) : stage_(stage) {}

private:
    int32_t applyHlsl(GglRenderTraversal& traversal);
    // Holds the program or effect made and binds the parameters to it; 1, or -1 for none.
    int32_t holdHlsl(GglRenderTraversal& traversal, GShader* made, bool isEffect);

    Stage stage_;
    GShader* glShader_ = nullptr;
    GShader* hlslProgram_ = nullptr;
    GShader* effect_ = nullptr;
    // The effect's compile count when the parameters were bound.
    uint32_t effectGeneration_ = 0;
};
