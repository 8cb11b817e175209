#pragma once

// The Material node: the colours of the lighting model. As yet only its diffuse colour and opacity reach
// the render state, as the current colour that colour-material lighting draws with.

#include <cstdint>

#include "traversal/GvAppearanceApply.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class GRenderState;

class GvMaterial : public GvAttribute {
    RT_DECLARE_TYPE(GvMaterial);
    GV_DECLARE_FIELD_TABLE();

    GvMaterial();

    // Material flags the apply operations answer.
    static constexpr int32_t kTransparent = 0x02;
    static constexpr int32_t kInvisible = GvAppearanceApply::kInvisible;

    // Puts the material's colour on the render state; answers the incoming marks with the material flags.
    virtual int32_t apply(GRenderState& renderState, int32_t marks);

    GvSFFloat ambientIntensity;
    GvSFColor diffuseColor;
    GvSFColor specularColor;
    GvSFColor emissiveColor;
    GvSFFloat shininess;
    GvSFFloat transparency;
};
