#pragma once

// The PointLight node: lights from a location in every direction, within its radius.

#include <cstdint>

#include "nodes/lighting/GvLightNode.h"

class GvPointLight : public GvLightNode {
    RT_DECLARE_TYPE(GvPointLight);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 69;

    GvPointLight();

    int32_t doRender(GTraversal& traversal) override;
    // Adds the lit volume when the box walk collects lights and the light is on.
    int32_t doBBox(GTraversal& traversal) override;
    bool checkDynamic(PointerHashMap& visited) override;
    int32_t apply(GRenderState& renderState, int32_t index, int32_t context, const Matrix& matrix,
                  bool untransformed) override;
    void describeLight(GShaderLight& light) const override;

    GvSFVec3f location;
    GvSFFloat radius;
    Point3<float> lastLocation{kNeverSent, 0.0f, 0.0f};
};
