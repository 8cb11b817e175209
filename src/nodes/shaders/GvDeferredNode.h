#pragma once

// The DeferredNode: a Group whose children are shaded in a deferred frame through a global effect
// (a PackagedShader), with a light pass and optional post-processing. The passes run on Direct3D 9
// effects; where the effect does not load, the node renders as a plain Group, and without a
// PackagedShader it draws nothing.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNodeFields.h"

class GvDeferredNode : public GvGroup {
    RT_DECLARE_TYPE(GvDeferredNode);
    GV_DECLARE_FIELD_TABLE();

    // Answers of the render walk besides the children's.
    static constexpr int32_t kNoGlobalEffect = -1;

    GvDeferredNode();

    int32_t doRender(GTraversal& traversal) override;

    // 0, or -1 once a problem with the global shader was reported.
    int32_t globalState() const { return globalState_; }

    GvSFNode globalShader;
    GvSFNode lightShader;
    GvMFNode renderTargets;
    GvSFNode lightRenderTarget;
    GvMFNode combinePostProcess;

private:
    int32_t globalState_ = 0;
};
