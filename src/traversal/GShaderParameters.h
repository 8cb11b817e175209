#pragma once

// The parameter interface every compiled shader object carries: a value set at a parameter index.

#include <cstdint>

class GTexture;
class Matrix;

class GShaderParameters {
public:
    virtual void setMatrixParameter(int32_t index, const Matrix& value) = 0;
    virtual void setFloat3Parameter(int32_t index, const float* value) = 0;
    virtual void setFloat2Parameter(int32_t index, const float* value) = 0;
    virtual void setFloatParameter(int32_t index, float value) = 0;
    virtual void setIntParameter(int32_t index, int32_t value) = 0;
    virtual void setTextureParameter(int32_t index, GTexture* value) = 0;

protected:
    ~GShaderParameters() = default;
};
