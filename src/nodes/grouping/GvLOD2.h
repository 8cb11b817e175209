#pragma once

// An LOD that cross-fades: on a change of level the new level fades in over the first half of transition
// seconds while the old one stays, then the old one fades out. It is ticked every frame so that a fade
// keeps the frames coming.

#include <cstdint>

#include "nodes/grouping/GvLOD.h"
#include "traversal/GvSceneInfoNode.h"

class GvLOD2 : public GvLOD, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvLOD2);
    GV_DECLARE_FIELD_TABLE();

    GvLOD2();

    int32_t doRender(GTraversal& traversal) override;
    int32_t tick(double time) override;
    Kind sceneInfoKind() const override { return Kind::kOther; }
    bool isTimeDependent() const override { return true; }

    // Draws node with its alpha multiplied into the render state's global alpha (blending on below 1);
    // global alpha, blending and depth writes are restored afterwards.
    static int32_t renderWithAlpha(float alpha, GvNode& node, GTraversal& traversal);

    bool isTransitioning() const { return transitioning_; }

    GvSFFloat transition;

private:
    double transitionStart_ = 0.0;
    bool transitioning_ = false;
    bool towardsFiner_ = false;
    int32_t previous_ = -1;
};
