#include "device/dx9/GDX9Effect.h"

#include "device/dx9/GDX9RenderState.h"

#include "base/GString.h"

#include <algorithm>
#include <cstring>

namespace {

ID3DXEffect* createEffect(IDirect3DDevice9* device, const std::wstring& path, std::string& messages)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result =
        D3DXCreateEffectFromFileW(device, path.c_str(), nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (errors != nullptr) {
        const auto* text = static_cast<const char*>(errors->GetBufferPointer());
        messages.assign(text, strnlen(text, errors->GetBufferSize()));
        errors->Release();
    }
    if (FAILED(result) && effect != nullptr) {
        effect->Release();
        effect = nullptr;
    }
    return effect;
}

}  // namespace

std::unique_ptr<GDX9Effect> GDX9Effect::load(const GDX9RenderState& state, const std::wstring& path,
                                              std::string& messages)
{
    IDirect3DDevice9* device = state.d3dDevice();
    if (device == nullptr) {
        messages = "no device";
        return nullptr;
    }
    ID3DXEffect* effect = createEffect(device, path, messages);
    if (effect == nullptr)
        return nullptr;
    return std::unique_ptr<GDX9Effect>(new GDX9Effect(state, path, effect));
}

GDX9Effect::GDX9Effect(const GDX9RenderState& state, std::wstring path, ID3DXEffect* effect)
    : state_(state), path_(std::move(path)), effect_(effect)
{}

GDX9Effect::~GDX9Effect()
{
    onLostDevice();
}

bool GDX9Effect::findParameter(const wchar_t* name, int32_t& handle)
{
    if (name == nullptr || (effect_ == nullptr && !reload()))
        return false;
    const std::string narrow = stringToUtf8(name);
    if (effect_->GetParameterByName(nullptr, narrow.c_str()) == nullptr)
        return false;
    for (size_t i = 0; i < parameters_.size(); ++i)
        if (parameters_[i].name == narrow) {
            handle = static_cast<int32_t>(i);
            return true;
        }
    parameters_.push_back({narrow, {}});
    handle = static_cast<int32_t>(parameters_.size() - 1);
    return true;
}

bool GDX9Effect::setFloatArray(int32_t handle, const float* values, int32_t count)
{
    if (handle < 0 || static_cast<size_t>(handle) >= parameters_.size() || values == nullptr || count < 0)
        return false;
    Parameter& parameter = parameters_[static_cast<size_t>(handle)];
    parameter.values.assign(values, values + count);
    if (effect_ == nullptr)
        return true;
    return SUCCEEDED(effect_->SetFloatArray(effect_->GetParameterByName(nullptr, parameter.name.c_str()), values,
                                            static_cast<uint32_t>(count)));
}

int32_t GDX9Effect::elementCount(int32_t handle)
{
    if (handle < 0 || static_cast<size_t>(handle) >= parameters_.size() || (effect_ == nullptr && !reload()))
        return 0;
    D3DXPARAMETER_DESC description{};
    const D3DXHANDLE parameter = effect_->GetParameterByName(nullptr, parameters_[static_cast<size_t>(handle)].name.c_str());
    if (parameter == nullptr || FAILED(effect_->GetParameterDesc(parameter, &description)))
        return 0;
    return std::max<int32_t>(1, static_cast<int32_t>(description.Elements));
}

bool GDX9Effect::chooseTechnique()
{
    if (techniqueChosen_)
        return true;
    D3DXHANDLE technique = nullptr;
    if (FAILED(effect_->FindNextValidTechnique(nullptr, &technique)) || technique == nullptr ||
        FAILED(effect_->SetTechnique(technique)))
        return false;
    techniqueChosen_ = true;
    return true;
}

int32_t GDX9Effect::begin()
{
    if ((effect_ == nullptr && !reload()) || !chooseTechnique())
        return 0;
    uint32_t passes = 0;
    if (FAILED(effect_->Begin(&passes, 0)))
        return 0;
    return static_cast<int32_t>(passes);
}

bool GDX9Effect::beginPass(int32_t pass)
{
    return effect_ != nullptr && pass >= 0 && SUCCEEDED(effect_->BeginPass(static_cast<uint32_t>(pass)));
}

void GDX9Effect::endPass()
{
    if (effect_ != nullptr)
        effect_->EndPass();
}

void GDX9Effect::end()
{
    if (effect_ != nullptr)
        effect_->End();
}

void GDX9Effect::onLostDevice()
{
    if (effect_ == nullptr)
        return;
    effect_->Release();
    effect_ = nullptr;
    techniqueChosen_ = false;
}

// The file again on the device, with the values set before the loss.
bool GDX9Effect::reload()
{
    if (state_.d3dDevice() == nullptr)
        return false;
    std::string messages;
    effect_ = createEffect(state_.d3dDevice(), path_, messages);
    if (effect_ == nullptr)
        return false;
    for (const Parameter& parameter : parameters_)
        if (!parameter.values.empty())
            effect_->SetFloatArray(effect_->GetParameterByName(nullptr, parameter.name.c_str()),
                                   parameter.values.data(), static_cast<uint32_t>(parameter.values.size()));
    return true;
}
