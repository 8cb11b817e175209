#pragma once

// What the light elements ask of a light node: switch itself on at a light index of the render state, with
// the model matrix in force where it was met. The light node classes implement it.

#include <cstdint>

class GRenderState;
class Matrix;

class GvLightSource {
public:
    // False when the render state refused the light.
    virtual bool setLight(GRenderState& renderState, int32_t index, const Matrix& matrix) = 0;

protected:
    ~GvLightSource() = default;
};
