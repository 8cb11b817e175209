#pragma once

// What an Appearance asks of the nodes in its shaders field, without knowing their classes; the shader
// nodes implement it.

#include <cstdint>
#include <memory>

class GglRenderTraversal;
class GRenderState;
class GShader;
class GvMFNode;
class GvNode;

// What an appearance keeps for its shaders from one application to the next.
class GvAppearanceShaderState {
public:
    virtual ~GvAppearanceShaderState() = default;
};

class GvAppearanceShader {
public:
    // Whether the node can run on the render state.
    virtual bool acceptsRenderState(GRenderState& state) const = 0;
    // Puts the shader, entry index of shaders, on the traversal's render state; entries after it may join
    // it, with what the appearance keeps for them in kept. The shader flags, 0 or less when nothing is
    // active.
    virtual int32_t applyInAppearance(GglRenderTraversal& traversal, GvMFNode& shaders, int32_t index,
                                      std::unique_ptr<GvAppearanceShaderState>& kept, const wchar_t* name) = 0;
    // For a shader that runs an effect file: puts it on the traversal's render state and answers its compiled
    // effect; null for other shaders and until it compiles.
    virtual GShader* applyEffect(GglRenderTraversal&) { return nullptr; }
    // Its compiled effect, as applyEffect answered it; null for other shaders.
    virtual GShader* effectShader() const { return nullptr; }
    // The shader gave up loading (every source failed).
    virtual bool hasGivenUp() const { return false; }

protected:
    ~GvAppearanceShader() = default;
};

// The shader behind node (through a PROTO instance); null for other nodes and for null.
GvAppearanceShader* appearanceShaderOf(GvNode* node);
