#pragma once

// The Site node: a named place on a humanoid (an end effector, a viewpoint mount), a Transform that draws
// and picks only what it holds.

#include <cstdint>

#include "nodes/grouping/GvTransform.h"
#include "vrml/GvStringFields.h"

class alignas(16) GvSite : public GvTransform {
    RT_DECLARE_TYPE(GvSite);
    GV_DECLARE_FIELD_TABLE();

    GvSite();
    ~GvSite() override;

    // As a Transform with children; nothing (0) without.
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;

    GvSFString name;
};
