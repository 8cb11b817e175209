#pragma once

// The flat-colour material of 2D shapes: its emissive colour and transparency are the Material base's own
// fields; the other base colours stay out of its field table.

#include <cstdint>

#include "nodes/shape/GvMaterial.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GvMaterial2D : public GvMaterial {
    RT_DECLARE_TYPE(GvMaterial2D);
    GV_DECLARE_FIELD_TABLE();

    GvMaterial2D();

    // Emissive colour with opacity 1 - transparency; invisible (and nothing set) at opacity 0.001 or less.
    int32_t apply(GRenderState& renderState, int32_t marks) override;
    // The line properties named by "lineProps" through prototypes, null when none.
    GvNode* getLineProperties() const;

    GvSFBool filled;
    GvSFNode lineProps;
};
