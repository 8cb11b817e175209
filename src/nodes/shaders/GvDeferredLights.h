#pragma once

// The lights of a deferred frame, as the render state collects them while the geometry pass sets them
// up, and what the light pass needs of them: the order it draws them in and the screen rectangle each
// point and spot light can reach.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "traversal/GRenderStateTypes.h"
#include "traversal/GShaderParameters.h"

class Matrix;

using GvDeferredLight = GShaderLight;

// Directional lights first, then spot lights, then point lights, so that each kind draws under one
// technique; null entries go last.
void sortDeferredLights(std::vector<const GvDeferredLight*>& lights);

// The pixels (y from the top) of a width x height target that light can reach, seen through the
// view-projection matrix (row vectors). A light volume reaching behind the eye covers the whole target.
GRenderRect pointLightRect(const GvDeferredLight& light, const Matrix& viewProjection, int32_t width,
                           int32_t height);
GRenderRect spotLightRect(const GvDeferredLight& light, const Matrix& viewProjection, int32_t width,
                          int32_t height);
