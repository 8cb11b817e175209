#pragma once

// What a compiled shader may ask of the node or render method that owns it while it binds its
// parameters: the semantic text a parameter name stands for, whether a declared field has the name, and
// which parameters take a render method's scene maps. Values by semantic code come from the traversal
// (GSetStateParameter).

class GShaderParameterSemantic {
public:
    // The semantic text given for the parameter name; null when there is none.
    virtual const wchar_t* getSemantic(const wchar_t* /*name*/) const { return nullptr; }
    // Whether a declared field of the owner has the name.
    virtual bool hasField(const wchar_t* /*name*/) const { return false; }
    virtual bool isSceneMapParameter(const char* /*name*/) const { return false; }

protected:
    ~GShaderParameterSemantic() = default;
};
