#pragma once

// The ComposedShader node: ShaderPart stages linked into one program on OpenGL. Fields declared in its
// body are the program's uniforms; the activate event makes the next application link again.

#include <cstdint>

#include "nodes/shaders/GvX3DShaderNode.h"
#include "vrml/GvNodeFields.h"

class GShader;

class GvComposedShader : public GvX3DShaderNode {
    RT_DECLARE_TYPE(GvComposedShader);
    GV_DECLARE_FIELD_TABLE();

    // Apply answers this while its program is in use.
    static constexpr int32_t kResultProgram = 8;

    GvComposedShader();
    ~GvComposedShader() override;

    // A ShaderPart joins parts once; anything else goes to the base (metadata).
    bool addChild(GvNode* child) override;
    void releaseShaders() override;
    // The language and each part's key, replaced by their MD5 digest (16 characters, one per byte);
    // false without parts.
    bool appendSourceKey(GString& text) const override;
    // Compiles the parts and links them when not linked; 8 while the program is in use, 0 when it
    // cannot be (another back end, a failed link, the opaque pass of a transparent program), -1 for a
    // language the render state does not take.
    int32_t apply(GglRenderTraversal& traversal) override;

    // The linked program; null before the first link.
    GShader* program() const { return program_; }

    GvMFNode parts;

private:
    // The next application links again.
    int32_t activate(GvField* value);
    // 1 when linked, 0 on another back end, -1 for a language the state does not take.
    int32_t link(GglRenderTraversal& traversal);

    GShader* program_ = nullptr;
};
