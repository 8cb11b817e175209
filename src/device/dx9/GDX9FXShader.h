#pragma once
// An FX effect on the Direct3D 9 device: loads the effect, chooses a technique the device runs, binds the
// effect's parameters to the well-known parameter ids by semantic or name, makes the textures that texture
// parameters describe in annotations, hands material and light records to the effect and runs its
// begin/pass/end sequence for the caller. The effect's scripts are read into its script context.

#include "device/dx9/GDX9EffectScriptRenderContext.h"
#include "platform/d3d9/D3DXEffect.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class GDX9RenderState;
class GReporter;
class GSetStateParameter;
class GShaderParameterSemantic;

class GDX9FXShader final : public GShader, public GShaderParameters {
public:
    // Light record members, in record order.
    enum LightMember : int32_t {
        kOn, kType, kDiffuse, kSpecular, kAmbient, kPosition, kDirection, kPositionView, kDirectionView, kRange,
        kFalloff, kAttenuation, kAttenuation0, kAttenuation1, kAttenuation2, kSpot, kTheta, kPhi, kLightMembers
    };
    using LightRecord = std::array<D3DXHANDLE, kLightMembers>;

    GDX9FXShader() = default;
    ~GDX9FXShader() override;
    GDX9FXShader(const GDX9FXShader&) = delete;
    GDX9FXShader& operator=(const GDX9FXShader&) = delete;

    // Compiles the text (when length > 0) or the file. Includes of a file resolve beside it (CFXIncludeManager);
    // text includes none. mapper renames parameters to the owner's fields and tells which it supplies; reporter
    // takes errors and, when verbose, warnings. Both may be null. Annotation files resolve against the effect
    // file's folder, or the resource folder for text.
    HRESULT compile(GDX9RenderState& state, const wchar_t* fileName, const char* text, uint32_t length,
                    const GShaderParameterSemantic* mapper, GReporter* reporter, bool debug = false);
    // True when the named technique is current afterwards.
    bool setTechnique(GReporter* reporter, const wchar_t* name);

    // A detached object (its render state went first) goes with its last reference.
    void onLastRelease() override
    {
        releaseDeviceObjects();
        if (detached)
            delete this;
    }
    void releaseDeviceObjects();
    bool isValid() const override { return effect_ != nullptr; }
    HRESULT begin(uint32_t& passes, uint32_t flags);
    // Sets the pass parameter to the index first, when the effect has one.
    HRESULT beginPass(uint32_t pass);
    HRESULT endPass();
    HRESULT end();
    HRESULT commitChanges();
    // The state's values for the bound ids; ids the effect does not take from the state go to setter.
    void applyStandardParameters(GDX9RenderState& state, GSetStateParameter& setter);
    // The state's matrices with ids in [first, end) into the parameters bound to them.
    void writeStateMatrices(GDX9RenderState& state, int32_t first, int32_t end);
    bool setMaterial(const D3DMATERIAL9& material);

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
    // Sets the held device texture into the parameter at location and marks it bound this frame.
    bool setTexture(GRenderState& renderState, int32_t location, GTextureHandle& texture) override;
    bool setSamplerWrap(GRenderState&, int32_t, bool, bool) override { return true; }
    // Light index of the effect's light records; location is not used.
    bool setLight(int32_t location, int32_t index, bool enabled, const GShaderLight& light,
                  const Matrix& view) override;
    bool effectOperation(int32_t) override { return false; }
    bool effectOperation2(int32_t) override { return false; }
    bool getParameterLocation(const wchar_t* name, int32_t& location) override;
    bool findParameter(const wchar_t* name, int32_t& location, GShaderParameterDescription& description) override;

    // The effect handle of a location that getParameterLocation or the bindings gave; null when none.
    D3DXHANDLE handleAt(int32_t location) const;
    ID3DXEffect* d3dxEffect() const { return effect_; }
    // (location, id), sorted.
    const std::vector<std::pair<int32_t, int32_t>>& bindings() const { return bindings_; }
    const std::vector<LightRecord>& lights() const { return lights_; }
    D3DXHANDLE passParameter() const { return passParameter_; }
    D3DXHANDLE materialParameter() const { return materialParameter_; }
    D3DXHANDLE defaultTextureParameter() const { return defaultTexture_; }
    D3DXHANDLE multiTextureModeParameter() const { return multiTextureMode_; }
    const std::wstring& techniqueName() const { return techniqueName_; }
    // The technique chosen when the effect compiled.
    const std::wstring& baseTechniqueName() const { return baseTechniqueName_; }
    bool isScripted() const { return scripted_; }
    GDX9EffectScriptRenderContext& scripts() { return scripts_; }
    const GDX9EffectScriptRenderContext& scripts() const { return scripts_; }
    // Where annotation files of an effect compiled from text are found; none refuses them.
    void setResourceFolder(std::wstring folder) { resourceFolder_ = std::move(folder); }

    // Counts every compile; owners compare it to notice a new compilation.
    uint32_t compileCount = 0;
    bool detached = false;
    // A second name the owning node gives the effect.
    std::wstring alternateName;
    // The technique a shape asked for while a deferred geometry pass ran; selected when next used without one.
    std::wstring requestedTechnique;

private:
    void forgetParameters();
    void chooseTechnique(GReporter* reporter, const std::wstring& file);
    void bindParameter(GDX9RenderState& state, D3DXHANDLE parameter, const GShaderParameterSemantic* mapper,
                       GReporter* reporter, const std::wstring& file);
    void fillLight(LightRecord& record, D3DXHANDLE light);
    int32_t locationOf(D3DXHANDLE handle);
    void createAnnotatedTexture(GDX9RenderState& state, D3DXHANDLE parameter, const std::string& semantic,
                                GReporter* reporter, const std::wstring& file);
    // A texture function of the effect's text or file, compiled for the profile; null, reported, when it fails.
    ID3DXTextureShader* compileTextureFunction(GDX9RenderState& state, const std::string& function,
                                               const std::string& profile, GReporter* reporter,
                                               const std::wstring& file);
    // The file an annotation names, below the effect's folder and an allowed root; empty when refused.
    std::wstring resolveResource(const std::string& name, const std::wstring& file) const;
    bool setVector(int32_t location, float x, float y, float z, float w);

    ID3DXEffect* effect_ = nullptr;
    std::vector<std::pair<int32_t, int32_t>> bindings_;
    std::vector<D3DXHANDLE> locations_;
    std::unordered_map<D3DXHANDLE, int32_t> locationIndex_;
    D3DXHANDLE passParameter_ = nullptr;
    D3DXHANDLE materialParameter_ = nullptr;
    std::wstring techniqueName_;
    std::wstring baseTechniqueName_;
    std::array<D3DXHANDLE, 5> materialMembers_{};
    std::vector<LightRecord> lights_;
    D3DXHANDLE defaultTexture_ = nullptr;
    D3DXHANDLE multiTextureMode_ = nullptr;
    std::map<uint32_t, D3DXHANDLE> techniques_;
    GDX9EffectScriptRenderContext scripts_;
    std::wstring resourceFolder_;
    std::string_view effectText_;
    ID3DXInclude* effectInclude_ = nullptr;
    bool scripted_ = false;
};
