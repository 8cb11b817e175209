/*
 * Declares a light that remembers the direction it last sent, so that apply can tell whether to
 * send it again.
 */
#pragma once

// The DirectionalLight node: lights the rest of its group along a direction.

#include <cstdint>

#include "nodes/lighting/GvLightNode.h"

class GvDirectionalLight : public GvLightNode {
    RT_DECLARE_TYPE(GvDirectionalLight);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 30;

    GvDirectionalLight();

    int32_t doRender(GTraversal& traversal) override;
    int32_t apply(GRenderState& renderState, int32_t index, int32_t context, const Matrix& matrix,
                  bool untransformed) override;
    void describeLight(GShaderLight& light) const override;

    GvSFVec3f direction;
    // Holds the normalized direction after apply's matrix, not the value of the direction field.
    Point3<float> lastDirection{kNeverSent, 0.0f, 0.0f};
};
