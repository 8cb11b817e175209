#pragma once
// D3DX's shader compiler: HLSL in the Direct3D 9 dialect (sampler2D, tex2D, register(cN), POSITION, COLOR,
// TEXCOORDn) compiled through glslang's HLSL front end to SPIR-V and through SPIRV-Cross to GLSL 3.30, with
// the constant table read from the reflection. The code buffer is this layer's own: the GLSL text with the
// semantics of its inputs and the constants, which CreateVertexShader and CreatePixelShader take.
//
// Float register r is the 16-byte slot r of the stage's global block; int and bool constants sit in the same
// block and are written from the float registers they are given. The compiler opens no file itself: #include
// reaches only the include handler given. Sources over 1 MiB and includes nested past 16 fail with an error.
// Shader assembly is rewritten into such HLSL and compiled the same way. Compiles may run on several threads at once; each runs in the
// program telvora-shader-compiler beside the running one, killed past 30 seconds.

#include "platform/d3d9/D3D9.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ID3DXBuffer : IUnknown {
    virtual void* GetBufferPointer() = 0;
    virtual uint32_t GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(uint32_t size, ID3DXBuffer** buffer);

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};

using D3DXINCLUDE_TYPE = uint32_t;
constexpr D3DXINCLUDE_TYPE D3DXINC_LOCAL = 0;
constexpr D3DXINCLUDE_TYPE D3DXINC_SYSTEM = 1;

struct ID3DXInclude {
    virtual HRESULT Open(D3DXINCLUDE_TYPE type, const char* name, const void* parentData, const void** data,
                         uint32_t* bytes) = 0;
    virtual HRESULT Close(const void* data) = 0;

protected:
    ~ID3DXInclude() = default;
};

constexpr uint32_t D3DXSHADER_DEBUG = 0x1;
constexpr uint32_t D3DXSHADER_SKIPOPTIMIZATION = 0x4;
constexpr uint32_t D3DXSHADER_PACKMATRIX_ROWMAJOR = 0x8;

// A source file of at most kD3DXMaxShaderSource + 1 bytes, from a regular file only (never waiting on a
// FIFO); false with the reason in errors.
bool d3dxReadSourceFile(const wchar_t* path, std::string& text, std::string& errors);

// The compiler program's work: one compile request read from in, its include requests and result written to
// out; 0 once answered.
int d3dxServeShaderCompile(int in, int out);

// The limits of one compile.
constexpr size_t kD3DXMaxShaderSource = size_t{1} << 20;
constexpr int kD3DXMaxIncludeDepth = 16;

using D3DXREGISTER_SET = uint32_t;
constexpr D3DXREGISTER_SET D3DXRS_BOOL = 0;
constexpr D3DXREGISTER_SET D3DXRS_INT4 = 1;
constexpr D3DXREGISTER_SET D3DXRS_FLOAT4 = 2;
constexpr D3DXREGISTER_SET D3DXRS_SAMPLER = 3;

using D3DXPARAMETER_CLASS = uint32_t;
constexpr D3DXPARAMETER_CLASS D3DXPC_SCALAR = 0;
constexpr D3DXPARAMETER_CLASS D3DXPC_VECTOR = 1;
constexpr D3DXPARAMETER_CLASS D3DXPC_MATRIX_ROWS = 2;
constexpr D3DXPARAMETER_CLASS D3DXPC_MATRIX_COLUMNS = 3;
constexpr D3DXPARAMETER_CLASS D3DXPC_OBJECT = 4;
constexpr D3DXPARAMETER_CLASS D3DXPC_STRUCT = 5;

using D3DXPARAMETER_TYPE = uint32_t;
constexpr D3DXPARAMETER_TYPE D3DXPT_VOID = 0;
constexpr D3DXPARAMETER_TYPE D3DXPT_BOOL = 1;
constexpr D3DXPARAMETER_TYPE D3DXPT_INT = 2;
constexpr D3DXPARAMETER_TYPE D3DXPT_FLOAT = 3;
constexpr D3DXPARAMETER_TYPE D3DXPT_SAMPLER1D = 11;
constexpr D3DXPARAMETER_TYPE D3DXPT_SAMPLER2D = 12;
constexpr D3DXPARAMETER_TYPE D3DXPT_SAMPLER3D = 13;
constexpr D3DXPARAMETER_TYPE D3DXPT_SAMPLERCUBE = 14;

struct D3DXCONSTANT_DESC {
    const char* Name;
    D3DXREGISTER_SET RegisterSet;
    uint32_t RegisterIndex;
    uint32_t RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    uint32_t Rows;
    uint32_t Columns;
    uint32_t Elements;
    uint32_t StructMembers;
    uint32_t Bytes;
    const void* DefaultValue;
};

struct D3DXCONSTANTTABLE_DESC {
    const char* Creator;
    uint32_t Version;
    uint32_t Constants;
};

using D3DXHANDLE = const char*;

// The constants of one compiled program. Setters write the constant's registers on the device of the
// program's stage; matrices of class D3DXPC_MATRIX_COLUMNS are written transposed, as the shader reads them.
struct ID3DXConstantTable : ID3DXBuffer {
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) = 0;
    virtual HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, uint32_t* count) = 0;
    virtual uint32_t GetSamplerIndex(D3DXHANDLE constant) = 0;
    // Top-level constants (parent null) or the members of a structure; null outside the table. By name
    // without a parent, also a path to a member or element ("lights[1].position").
    virtual D3DXHANDLE GetConstant(D3DXHANDLE parent, uint32_t index) = 0;
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) = 0;
    // Element index of an array of structures.
    virtual D3DXHANDLE GetConstantElement(D3DXHANDLE constant, uint32_t index) = 0;
    virtual HRESULT SetDefaults(IDirect3DDevice9* device) = 0;
    virtual HRESULT SetValue(IDirect3DDevice9* device, D3DXHANDLE constant, const void* data, uint32_t bytes) = 0;
    virtual HRESULT SetBool(IDirect3DDevice9* device, D3DXHANDLE constant, int32_t value) = 0;
    virtual HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE constant, int32_t value) = 0;
    virtual HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, float value) = 0;
    virtual HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE constant, const float* data,
                                  uint32_t count) = 0;
    virtual HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE constant, const float* vector4) = 0;
    virtual HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DMATRIX* matrix) = 0;
};

// What one caller's compiles may take besides each compile's own limit: its stop request, which ends a
// compile under way at once (the compiler's process killed), and the compile time left to all of them
// together, which each compile lowers by its own.
struct D3DXCompileBounds {
    const std::atomic<bool>* stop = nullptr;
    std::chrono::steady_clock::duration left = std::chrono::steady_clock::duration::max();
};

// source: text of length bytes; entry point and profile ("vs_2_0", "ps_3_0", ...). code receives the
// program, errors the messages (on success too when there are warnings), table the constants; each may be
// null. D3DXERR_INVALIDDATA when the source does not compile, or bounds (when given) ended the compile.
HRESULT D3DXCompileShader(const char* source, uint32_t length, const D3DXMACRO* defines, ID3DXInclude* include,
                          const char* entryPoint, const char* profile, uint32_t flags, ID3DXBuffer** code,
                          ID3DXBuffer** errors, ID3DXConstantTable** table, D3DXCompileBounds* bounds = nullptr);
// The named file is read (through include when given); its includes go through include only.
HRESULT D3DXCompileShaderFromFileW(const wchar_t* path, const D3DXMACRO* defines, ID3DXInclude* include,
                                   const char* entryPoint, const char* profile, uint32_t flags, ID3DXBuffer** code,
                                   ID3DXBuffer** errors, ID3DXConstantTable** table,
                                   D3DXCompileBounds* bounds = nullptr);
// Assembly (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0) with no macros or includes; its code is a compiled program
// as D3DXCompileShader makes, and D3DXGetShaderConstantTable gives its table. D3DXERR_INVALIDDATA with
// "line N: error: ..." in errors for what cannot be translated.
HRESULT D3DXAssembleShader(const char* source, uint32_t length, const D3DXMACRO* defines, ID3DXInclude* include,
                           uint32_t flags, ID3DXBuffer** code, ID3DXBuffer** errors);
HRESULT D3DXAssembleShaderFromFileW(const wchar_t* path, const D3DXMACRO* defines, ID3DXInclude* include,
                                    uint32_t flags, ID3DXBuffer** code, ID3DXBuffer** errors);
HRESULT D3DXGetShaderConstantTable(const uint32_t* code, ID3DXConstantTable** table);

// Texture functions: D3DXCompileShader with a "tx_" profile compiles the entry point, a function of the text
// (an effect's text too) taking the texel's position (float2, or float3 for cube maps, POSITION) and
// optionally its size (PSIZE), returning its colour. The fills evaluate it on the texture's device for every
// texel of every level (and face), drawing through a pixel program; the device's targets, viewport, shaders
// and the states they change are put back.
struct ID3DXTextureShader : IUnknown {
    virtual const uint32_t* function() const = 0;
};
HRESULT D3DXCreateTextureShader(const uint32_t* function, ID3DXTextureShader** shader);
HRESULT D3DXFillTextureTX(IDirect3DTexture9* texture, ID3DXTextureShader* shader);
HRESULT D3DXFillCubeTextureTX(IDirect3DCubeTexture9* texture, ID3DXTextureShader* shader);

// Constants one program may describe, members and elements of structures included.
constexpr size_t kD3DXMaxConstants = 16384;

// The program in a code buffer, as the device reads it.
// A vertex program's inputs with their attribute locations; a pixel program's with their component counts.
struct D3DXProgramInput {
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
    uint8_t location = 0;
    uint8_t components = 4;
};
// Members of structures and elements of arrays of structures follow their parent, named by their path
// ("light.position", "lights[1]", "lights[1].position") and bearing its index.
struct D3DXProgramConstant {
    std::string name;
    int32_t parent = -1;
    // Bytes from one element of an array to the next.
    uint32_t stride = 0;
    D3DXREGISTER_SET registerSet = D3DXRS_FLOAT4;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    D3DXPARAMETER_CLASS parameterClass = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t elements = 1;
    uint32_t bytes = 0;
    // Offset of the constant in the global block (floats, ints and bools).
    uint32_t offset = 0;
};
struct D3DXProgram {
    bool pixel = false;
    std::string glsl;
    // The global block's name in the GLSL text, empty without one.
    std::string block;
    uint32_t blockBytes = 0;
    std::vector<D3DXProgramInput> inputs;
    std::vector<D3DXProgramConstant> constants;
};
// A pixel program of 1.x assembly with bump-environment instructions holds this float4 array: for texture stage
// n, element 2n is (BUMPENVMAT00, BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11) and 2n + 1 (BUMPENVLSCALE,
// BUMPENVLOFFSET, 0, 0), which the device writes from its texture stage states at each draw. Its register lies
// past every constant register a program sets.
constexpr const char* kD3DXBumpEnvironmentConstant = "d3d_bumpEnvironment";
constexpr int kD3DXBumpEnvironmentStages = 8;
constexpr int kD3DXBumpEnvironmentRegister = 256;
// The code's program; false for code this layer did not make.
bool d3dxReadProgram(const uint32_t* code, D3DXProgram& program);
// The name by which vertex outputs and pixel inputs of the usage and index meet.
std::string d3dxVaryingName(uint32_t usage, uint32_t usageIndex);
// The attribute locations vertex inputs may take.
constexpr int kD3DXInputLocations = 16;
// The location a vertex input of the usage and index reads (D3DDECLUSAGE numbers); -1 for those that take a
// place their program leaves free.
int d3dxInputLocation(uint32_t usage, uint32_t usageIndex);
