#pragma once

// What the light elements ask of a light node: switch itself on at a light index of the render state, with
// the model matrix in force where it was met; and what shader nodes ask of the lights they are given. The
// light node classes implement it.

#include <cstdint>

class GglRenderTraversal;
class GRenderState;
class Matrix;

class GvLightSource {
public:
    // False when the render state refused the light.
    virtual bool setLight(GRenderState& renderState, int32_t index, const Matrix& matrix) = 0;
    // Sets the light into the traversal's light parameter as light index; false where it cannot.
    virtual bool setIntoShader(GglRenderTraversal&, int32_t) { return false; }

protected:
    ~GvLightSource() = default;
};
