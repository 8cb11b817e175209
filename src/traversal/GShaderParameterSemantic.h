#pragma once

// What a composition shader may ask of the render method that runs it: which of its parameters take the
// method's scene maps. Values by semantic code come from the traversal (GSetStateParameter).

class GShaderParameterSemantic {
public:
    virtual bool isSceneMapParameter(const char* name) const = 0;

protected:
    ~GShaderParameterSemantic() = default;
};
