#pragma once

// The supplier of shader parameter values by semantic code (the render traversal).

#include <cstdint>

class GShaderParameters;

class GSetStateParameter {
public:
    // Writes the value of the semantic code at the parameter index; codes without a value write nothing.
    virtual void setStateParameter(int32_t code, int32_t index, GShaderParameters& parameters) = 0;

protected:
    ~GSetStateParameter() = default;
};
