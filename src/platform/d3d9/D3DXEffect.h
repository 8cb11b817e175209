#pragma once
// D3DX effects: the layer reads what the HLSL compiler does not take (texture declarations, sampler_state
// blocks, annotations, techniques and passes with their states) and compiles the rest once per pass entry
// point. Parameters, annotations, techniques and passes are addressed by handles, and so are the members of
// structure parameters (of the structure types the text defines) and the elements of arrays; Begin,
// BeginPass and CommitChanges bind a pass's shaders, states, samplers and parameter values on the device.
//
// Annotations and pass states are read as written: macros are not expanded in them, and the reader opens no
// file (annotations naming files are for the caller to resolve).

#include "platform/d3d9/D3DXShader.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct D3DXEFFECT_DESC {
    const char* Creator;
    uint32_t Parameters;
    uint32_t Techniques;
    uint32_t Functions;
};

struct D3DXPARAMETER_DESC {
    const char* Name;
    const char* Semantic;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    uint32_t Rows;
    uint32_t Columns;
    uint32_t Elements;
    uint32_t Annotations;
    uint32_t StructMembers;
    uint32_t Flags;
    uint32_t Bytes;
};

struct D3DXTECHNIQUE_DESC {
    const char* Name;
    uint32_t Passes;
    uint32_t Annotations;
};

struct D3DXPASS_DESC {
    const char* Name;
    uint32_t Annotations;
    const uint32_t* pVertexShaderFunction;
    const uint32_t* pPixelShaderFunction;
};

constexpr D3DXPARAMETER_TYPE D3DXPT_STRING = 4;
constexpr D3DXPARAMETER_TYPE D3DXPT_TEXTURE = 5;
constexpr D3DXPARAMETER_TYPE D3DXPT_TEXTURE2D = 7;
constexpr D3DXPARAMETER_TYPE D3DXPT_TEXTURE3D = 8;
constexpr D3DXPARAMETER_TYPE D3DXPT_TEXTURECUBE = 9;
constexpr D3DXPARAMETER_TYPE D3DXPT_SAMPLER = 10;

struct ID3DXEffect : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetDesc(D3DXEFFECT_DESC* desc) = 0;
    // Parameters and annotations share the handles and the descriptions.
    virtual HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) = 0;
    virtual HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) = 0;
    virtual HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) = 0;
    // With a parent: member index of a structure, element index of an array. By name, a parent's member,
    // or without one a top-level parameter or a path to a member or element ("lights[1].position").
    virtual D3DXHANDLE GetParameter(D3DXHANDLE parent, uint32_t index) = 0;
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) = 0;
    virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic) = 0;
    // Element index of an array parameter (an array of structures or of values).
    virtual D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, uint32_t index) = 0;
    // object: a parameter, technique or pass.
    virtual D3DXHANDLE GetAnnotation(D3DXHANDLE object, uint32_t index) = 0;
    virtual D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, const char* name) = 0;
    virtual D3DXHANDLE GetTechnique(uint32_t index) = 0;
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    virtual D3DXHANDLE GetPass(D3DXHANDLE technique, uint32_t index) = 0;
    virtual D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name) = 0;

    virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, uint32_t bytes) = 0;
    virtual HRESULT SetBool(D3DXHANDLE parameter, int32_t value) = 0;
    virtual HRESULT SetInt(D3DXHANDLE parameter, int32_t value) = 0;
    virtual HRESULT GetInt(D3DXHANDLE parameter, int32_t* value) = 0;
    virtual HRESULT SetIntArray(D3DXHANDLE parameter, const int32_t* data, uint32_t count) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
    virtual HRESULT GetFloat(D3DXHANDLE parameter, float* value) = 0;
    virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const float* data, uint32_t count) = 0;
    virtual HRESULT GetFloatArray(D3DXHANDLE parameter, float* data, uint32_t count) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const float* vector4) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetString(D3DXHANDLE parameter, const char** text) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) = 0;

    virtual HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;
    virtual HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* next) = 0;
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    virtual HRESULT Begin(uint32_t* passes, uint32_t flags) = 0;
    virtual HRESULT BeginPass(uint32_t pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
};

struct ID3DXEffectPool;

// D3DXERR_INVALIDDATA, with the reader's or the compiler's messages in errors, when the text is not an
// effect this reader takes or a pass does not compile.
// bounds, when given, bound the compiles of the passes (D3DXCompileShader).
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, uint32_t length, const D3DXMACRO* defines,
                         ID3DXInclude* include, uint32_t flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors, D3DXCompileBounds* bounds = nullptr);
HRESULT D3DXCreateEffectFromFileW(IDirect3DDevice9* device, const wchar_t* path, const D3DXMACRO* defines,
                                  ID3DXInclude* include, uint32_t flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors, D3DXCompileBounds* bounds = nullptr);

// What the reader takes from an effect's text; the rest, blanked where it took something, is the HLSL.
struct D3DXEffectAnnotation {
    std::string type;
    std::string name;
    std::string text;
    std::vector<float> values;
};
using D3DXEffectAssignments = std::vector<std::pair<std::string, std::string>>;
struct D3DXEffectDeclaration {
    std::string type;
    std::string name;
    std::string semantic;
    uint32_t elements = 1;
    std::vector<D3DXEffectAnnotation> annotations;
    // Of a sampler_state block: "Texture" names the texture parameter.
    D3DXEffectAssignments samplerStates;
};
struct D3DXEffectPass {
    std::string name;
    std::vector<D3DXEffectAnnotation> annotations;
    std::string vertexEntry, vertexProfile, pixelEntry, pixelProfile;
    D3DXEffectAssignments states;
};
struct D3DXEffectTechnique {
    std::string name;
    std::vector<D3DXEffectAnnotation> annotations;
    std::vector<D3DXEffectPass> passes;
};
// A structure type: its members in order, as declarations without annotations.
struct D3DXEffectStructure {
    std::string name;
    std::vector<D3DXEffectDeclaration> members;
};
struct D3DXEffectOutline {
    std::string hlsl;
    std::vector<D3DXEffectDeclaration> declarations;
    std::vector<D3DXEffectStructure> structures;
    std::vector<D3DXEffectTechnique> techniques;
};

// The reader alone, for the fuzz target and D3DXCreateEffect: false with a located message for text it does
// not take. Linear in the text; nothing nests deeper than the text's braces, which are counted, not recursed.
bool d3dxReadEffect(std::string_view text, D3DXEffectOutline& outline, std::string& error);

// Names of states, annotations and semantics compare without case.
bool d3dxEqualsNoCase(std::string_view a, std::string_view b);

// The first global of HLSL text declared twice at file level, or empty. The HLSL front end takes a second
// declaration of a different type badly, so the compiler refuses every one beforehand.
std::string d3dxRedeclaredGlobal(std::string_view text);
