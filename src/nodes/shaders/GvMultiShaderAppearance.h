#pragma once

// The MultiShaderAppearance node: applies the first of its shader appearances, or, without one, its
// own material, texture and texture transform as an Appearance does.

#include <cstdint>

#include "nodes/shape/GvAppearance.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GvMultiShaderAppearance : public GvAppearance {
    RT_DECLARE_TYPE(GvMultiShaderAppearance);
    GV_DECLARE_FIELD_TABLE();

    GvMultiShaderAppearance();

    int32_t apply(GTraversal& traversal) override;
    int32_t applyAppearance(GglRenderTraversal& traversal) override;

    GvMFNode shaderAppearance;
    // Held and written only.
    GvMFNode shaderOp;
    GvSFBool transparent;

private:
    // Set while the chosen appearance applies: a chain that leads back here applies the plain look.
    bool applying_ = false;
};
