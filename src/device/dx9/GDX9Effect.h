#pragma once
// An effect file's D3DX effect behind the render state's effect interface. Device loss drops the device
// effect; the next use reads the file again on the state's current device, with the values set before.

#include "traversal/GEffect.h"

#include "platform/d3d9/D3DXEffect.h"

#include <memory>
#include <string>
#include <vector>

class GDX9RenderState;

class GDX9Effect final : public GEffect {
public:
    // The effect of path on the state's device; null with messages (the reader's or the compiler's) when it
    // fails. The state outlives the effect.
    static std::unique_ptr<GDX9Effect> load(const GDX9RenderState& state, const std::wstring& path,
                                            std::string& messages);
    ~GDX9Effect() override;
    GDX9Effect(const GDX9Effect&) = delete;
    GDX9Effect& operator=(const GDX9Effect&) = delete;

    bool findParameter(const wchar_t* name, int32_t& handle) override;
    bool setFloatArray(int32_t handle, const float* values, int32_t count) override;
    int32_t elementCount(int32_t handle) override;
    int32_t begin() override;
    bool beginPass(int32_t pass) override;
    void endPass() override;
    void end() override;
    void onLostDevice() override;

    bool isLoaded() const { return effect_ != nullptr; }
    ID3DXEffect* d3dxEffect() const { return effect_; }

private:
    struct Parameter {
        std::string name;
        std::vector<float> values;
    };
    GDX9Effect(const GDX9RenderState& state, std::wstring path, ID3DXEffect* effect);
    bool reload();
    bool chooseTechnique();

    const GDX9RenderState& state_;
    std::wstring path_;
    ID3DXEffect* effect_;
    bool techniqueChosen_ = false;
    std::vector<Parameter> parameters_;
};
