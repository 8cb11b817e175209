#pragma once

// The lights of a deferred frame, as the render state collects them while the geometry pass sets them
// up, and what the light pass needs of them: the order it draws them in and the screen rectangle each
// point and spot light can reach.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "traversal/GRenderStateTypes.h"

class Matrix;

struct GvDeferredLight {
    static constexpr int32_t kPoint = 1;
    static constexpr int32_t kSpot = 2;
    static constexpr int32_t kDirectional = 3;

    int32_t kind = kPoint;
    Point3<float> position{0.0f, 0.0f, 0.0f};
    Point3<float> direction{0.0f, 0.0f, -1.0f};
    float range = 0.0f;
    // The outer cone angle of a spot light, in radians.
    float phi = 0.0f;
};

// Directional lights first, then spot lights, then point lights, so that each kind draws under one
// technique; null entries go last.
void sortDeferredLights(std::vector<const GvDeferredLight*>& lights);

// The pixels (y from the top) of a width x height target that light can reach, seen through the
// view-projection matrix (row vectors). A light volume reaching behind the eye covers the whole target.
GRenderRect pointLightRect(const GvDeferredLight& light, const Matrix& viewProjection, int32_t width,
                           int32_t height);
GRenderRect spotLightRect(const GvDeferredLight& light, const Matrix& viewProjection, int32_t width,
                          int32_t height);
