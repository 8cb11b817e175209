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
    ~GvPackagedShader() override;

    // Loads the url when not compiled. On Direct3D 9 the effect runs for the shapes that follow: 4, plus 16
    // with a material and 32 with a texture parameter; 0 on OpenGL (no effect is made there), -1 on other
    // kinds.
    int32_t apply(GglRenderTraversal& traversal) override;
    void releaseShaders() override;
    // Effects only: inline "fx:" text, and effect files (or files of no known language) on Direct3D 9.
    int32_t compileFromText(GglRenderTraversal& traversal, int32_t languageCode, const wchar_t* text, int32_t length,
                            GvBrowserServices* browser, const wchar_t* nameSource) override;
    int32_t compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath, int32_t fileType,
                            GvBrowserServices* browser) override;
    // The effect once compiled; null otherwise.
    GShader* effect() const { return effect_; }
    GShader* effectShader() const override { return effect_; }

    GvSFString technique;
    GvSFBool debug;

private:
    int32_t holdEffect(GglRenderTraversal& traversal, GShader* made);

    GShader* effect_ = nullptr;
    uint32_t effectGeneration_ = 0;
};
