#pragma once

// The ShaderPart node: one stage of a ComposedShader, given inline or as a file in its url. On OpenGL it
// compiles a GLSL vertex or fragment shader, which its ComposedShader links into a program.

#include <cstdint>

#include "nodes/shaders/GvShaderNode.h"
#include "vrml/GvStringFields.h"

class GShader;

class GvShaderPart : public GvShaderNode {
    RT_DECLARE_TYPE(GvShaderPart);
    GV_DECLARE_FIELD_TABLE();

    GvShaderPart();
    ~GvShaderPart() override;

    // Loads and compiles when not compiled yet: the load result OR 1 on OpenGL, 0 on other back ends,
    // a result below 1 while nothing is compiled.
    int32_t ensureCompiled(GglRenderTraversal& traversal);
    // The compiled shader object; null before.
    GShader* shaderObject() const { return shader_; }

    // Whether the part compiled for OpenGL.
    bool isReady() const { return ready; }

    int32_t compileFromText(GglRenderTraversal& traversal, int32_t languageCode, const wchar_t* text,
                            int32_t length, GvBrowserServices* browser, const wchar_t* nameSource) override;
    int32_t compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath, int32_t fileType,
                            GvBrowserServices* browser) override;
    void releaseShaders() override;
    // url entry 0 followed by the type.
    bool appendSourceKey(GString& text) const override;

    GvSFString type;

private:
    // The stage the type word names; false for a type that makes no shader object.
    bool stageOfType(Stage& stage) const;

    GShader* shader_ = nullptr;
};
