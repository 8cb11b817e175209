#pragma once

// The PostProcessing node: a group that renders one full-screen pass into its output textures, through
// its shaders over its input texture, or by drawing its children with the pass camera, and then draws
// its output children over the view. Disabled, it is a plain Group.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "traversal/GRenderStateTypes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GglRenderTraversal;
class GvTexture;

class GvPostProcessing : public GvGroup {
    RT_DECLARE_TYPE(GvPostProcessing);
    GV_DECLARE_FIELD_TABLE();

    // Output textures one pass renders into at most.
    static constexpr int32_t kMaxOutputs = 8;

    GvPostProcessing();

    int32_t doRender(GTraversal& traversal) override;

    // The texture other nodes sample: enabled, the first output texture, else the first input texture;
    // null when that entry is no texture.
    GvTexture* outputTextureSource() const;
    // The pass alone: the last child's or the quad's result, -4 when an output does not render.
    int32_t renderPass(GglRenderTraversal& traversal);

    GvSFBool enabled;
    GvMFNode inputTexture;
    GvMFNode shaders;
    GvMFNode outputTexture;
    GvSFNode outputDepthTexture;
    GvMFNode outputChildren;
    GvSFNode background;

private:
    // Draws the shaders over the input texture on a quad covering the target.
    int32_t drawQuad(GglRenderTraversal& traversal);

    // The viewport of the previous pass: output textures recreate their targets when it changes.
    GRenderRect lastViewport_;
};
