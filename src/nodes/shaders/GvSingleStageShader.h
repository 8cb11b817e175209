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
    Stage stage() const { return stage_; }

    void releaseShaders() override;
    // The load result OR the stage's bit (1 vertex, 2 fragment) while the shader object is valid.
    int32_t apply(GglRenderTraversal& traversal) override;
    // On a state that runs GLSL the node runs in one program with the first node of the other stage after
    // it in shaders; the answer, 0 when no program is in use.
    int32_t applyInAppearance(GglRenderTraversal& traversal, GvMFNode& shaders, int32_t index,
                              std::unique_ptr<GvAppearanceShaderState>& kept, const wchar_t* name) override;
    // GLSL only (language 9); other languages wait for a back end that runs them.
    int32_t compileFromText(GglRenderTraversal& traversal, int32_t languageCode, const wchar_t* text, int32_t length,
                            GvBrowserServices* browser, const wchar_t* nameSource) override;
    int32_t compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath, int32_t fileType,
                            GvBrowserServices* browser) override;

protected:
    // The constructor of the concrete class registers the fields (registerStageFields) and makes the
    // interface (makeStageInterface).
    explicit GvSingleStageShader(Stage stage) : stage_(stage) {}

private:
    Stage stage_;
    GShader* glShader_ = nullptr;
};
