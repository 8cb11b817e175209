#pragma once

// The GroupRenderToTexture node: a Group whose children, seen from the current viewpoint, are rendered
// into its output textures (CompositeTexture3D nodes) instead of the view, after which its overlay
// children are drawn over the view. With enabled FALSE it is a plain Group.

#include <cstdint>

#include "traversal/GRenderStateTypes.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GglRenderTraversal;
class GvTexture;

class GvGroupRenderToTexture : public GvGroup {
    RT_DECLARE_TYPE(GvGroupRenderToTexture);
    GV_DECLARE_FIELD_TABLE();

    // Outputs the group takes at most.
    static constexpr int32_t kMaxOutputs = 8;

    GvGroupRenderToTexture();

    int32_t doRender(GTraversal& traversal) override;

    // The first output texture, whether or not the group is enabled; null when it is not a texture.
    GvTexture* outputTextureSource();

    GvSFBool enabled;
    GvSFString path;
    GvMFNode outputTexture;
    GvSFNode outputDepthTexture;
    GvMFNode outputChildren;
    GvSFNode background;

private:
    // The children into the outputs; kCulled when an output will not render (update "NONE") or the
    // render state refuses the target.
    int32_t renderPass(GglRenderTraversal& traversal);

    GRenderRect lastViewport_;
};
