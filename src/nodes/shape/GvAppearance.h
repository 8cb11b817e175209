#pragma once

// The Appearance node: names the material, texture and line styling of the shape it belongs to. As yet
// only its material is applied.

#include <cstdint>

#include "traversal/GvAppearanceApply.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvAppearance : public GvAppearanceNode, public GvAppearanceApply {
    RT_DECLARE_TYPE(GvAppearance);
    GV_DECLARE_FIELD_TABLE();

    GvAppearance();

    int32_t applyAppearance(GglRenderTraversal& traversal) override;

    GvSFNode material;
    GvSFNode texture;
    GvSFNode textureTransform;
    GvSFNode fillProperties;
    GvSFNode lineProperties;
    GvMFNode shaders;
};
