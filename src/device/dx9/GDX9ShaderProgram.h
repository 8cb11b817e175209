#pragma once
// What the Direct3D 9 vertex and pixel programs share: compiling HLSL (or
// assembly) into the device program, binding the constants that carry
// well-known names to their parameter ids, and writing constant values through
// the shared parameter interface. The stage classes supply the device calls and
// the messages.

#include "traversal/GRenderState.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"

#include "platform/d3d9/D3DXShader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class GDX9RenderState;
class GReporter;
class GSetStateParameter;
class GShaderParameterSemantic;

class GDX9ShaderProgram : public GShader, public GShaderParameters {
public:
    ~GDX9ShaderProgram() override;

    // Compiles the text (when length > 0) or the named file by source kind.
    // mapper renames constants to the owner's field names; reporter takes compile
    // errors and unknown-matrix warnings. Both may be null.
    HRESULT compile(GDX9RenderState& state, int32_t sourceKind, const wchar_t* fileName, const char* text,
                    uint32_t length, const GShaderParameterSemantic* mapper, GReporter* reporter, bool debug = false);

    // A detached object (its render state went first) goes with its last reference.
    void onLastRelease() override
    {
        releaseDeviceObjects();
        if (detached)
            delete this;
    }
    virtual void releaseDeviceObjects();
    bool isValid() const override { return hasProgram(); }
    // The table's defaults on the state's device.
    void applyDefaults(GDX9RenderState& state);
    // Defaults, then setter writes each bound parameter (id, register) through
    // this object.
    void bindParameters(GSetStateParameter& setter);
    // The state's matrices with ids in [first, end) into the constants bound to them, as they stand when a
    // shape is drawn.
    void writeStateMatrices(GDX9RenderState& state, int32_t first, int32_t end);

    // (register, parameter id) of the constants with well-known names, in table
    // order.
    const std::vector<std::pair<int32_t, int32_t>>& bindings() const { return bindings_; }
    IDirect3DDevice9* d3dDevice() const { return device_; }
    // The profile of the last compile.
    const std::string& compiledProfile() const { return profile_; }

    bool setInt(int32_t location, int32_t value) override;
    bool setMatrix(int32_t location, const Matrix& matrix) override;
    bool setMatrix2(int32_t location, const Matrix& matrix) override;
    bool setVector3(int32_t location, const Point3<float>& value) override;
    bool setVector2(int32_t location, const Point2d<float>& value) override;
    bool setFloat(int32_t location, float value) override;
    bool setBool(int32_t location, int32_t value) override;
    bool setFloatArray(int32_t location, const float* values, int32_t count) override;
    bool setVector2Array(int32_t location, const float* values, int32_t count) override;
    bool setVector3Array(int32_t location, const float* values, int32_t count) override;
    bool setVector4Array(int32_t location, const float* values, int32_t count) override;
    bool setIntArray(int32_t location, const int32_t* values, int32_t count) override;
    bool setTexture(GRenderState& renderState, int32_t samplerIndex, GTextureHandle& texture) override;
    bool setSamplerWrap(GRenderState& renderState, int32_t samplerIndex, bool repeatS, bool repeatT) override;
    bool effectOperation(int32_t) override { return false; }
    bool effectOperation2(int32_t) override { return false; }
    bool getParameterLocation(const wchar_t*, int32_t&) override { return false; }
    // The register of the named constant, also found stored with a leading '$'.
    bool findParameter(const wchar_t* name, int32_t& location, GShaderParameterDescription& description) override;

    bool detached = false;

    // The stage's profiles, source kinds and compile messages.
    struct Stage {
        const char* profilePrefix3;  // profiles of shader model 3.0, compiled for
                                     // fallbackProfile
        const char* fallbackProfile;
        int32_t compileKinds[2];
        int32_t assembleKind;
        const wchar_t* fileError;
        const wchar_t* textError;
        GString GRenderState::*deviceProfile;
        HRESULT(IDirect3DDevice9::*writeFloats)
        (uint32_t start, const float* data, uint32_t registers);
        HRESULT(IDirect3DDevice9::*writeInts)
        (uint32_t start, const int32_t* data, uint32_t registers);
        HRESULT(IDirect3DDevice9::*writeBools)
        (uint32_t start, const int32_t* data, uint32_t count);
    };

protected:
    explicit GDX9ShaderProgram(const Stage& stage) : stage_(stage) { }

    virtual bool hasProgram() const = 0;
    virtual HRESULT createProgram(const uint32_t* code) = 0;
    virtual void releaseProgram() = 0;

    IDirect3DDevice9* device_ = nullptr;

private:
    HRESULT writeFloats(uint32_t start, const float* data, uint32_t registers);
    HRESULT writeInts(uint32_t start, const int32_t* data, uint32_t registers);
    HRESULT writeBools(uint32_t start, const int32_t* data, uint32_t count);
    bool writeVector(int32_t location, float x, float y, float z, float w);
    HRESULT bindConstants(const GShaderParameterSemantic* mapper, GReporter* reporter);

    const Stage& stage_;
    std::string profile_;
    ID3DXConstantTable* table_ = nullptr;
    std::vector<std::pair<int32_t, int32_t>> bindings_;
};
