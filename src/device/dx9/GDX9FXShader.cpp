#include "device/dx9/GDX9FXShader.h"

#include "device/dx9/CFXIncludeManager.h"
#include "device/dx9/D3DXImageLoading.h"
#include "device/dx9/GDX9DeviceSettings.h"
#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9ShaderNames.h"
#include "device/dx9/GDX9Texture.h"

#include "base/GString.h"
#include "base/Matrix.h"
#include "io/GFile.h"
#include "io/GReporter.h"
#include "platform/d3d9/D3DX9.h"
#include "traversal/GSetStateParameter.h"
#include "traversal/GShaderParameterSemantic.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

constexpr uint32_t kFxBackwardsCompatibility = 0x1000;

constexpr const char* kLightMemberNames[GDX9FXShader::kLightMembers] = {
    "on",       "type",          "diffuseColor", "specularColor", "ambientColor", "position",
    "direction", "positionView", "directionView", "range",        "falloff",      "attenuation",
    "attenuation0", "attenuation1", "attenuation2", "spot",       "theta",        "phi"};
constexpr const char* kMaterialMemberNames[5] = {"diffuseColor", "ambientColor", "specularColor", "emissiveColor",
                                                 "power"};

std::wstring fxWiden(const char* text)
{
    std::wstring wide;
    for (; text != nullptr && *text != '\0'; ++text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return wide;
}

std::wstring fxBufferText(ID3DXBuffer* buffer)
{
    if (buffer == nullptr)
        return {};
    const auto* text = static_cast<const char*>(buffer->GetBufferPointer());
    return fxWiden(std::string(text, strnlen(text, buffer->GetBufferSize())).c_str());
}

void fxRelease(IUnknown* object)
{
    if (object != nullptr)
        object->Release();
}

bool fxEqualsNoCase(std::string_view a, std::string_view b)
{
    return d3dxEqualsNoCase(a, b);
}

// An annotation's string, or empty.
std::string annotationString(ID3DXEffect* effect, D3DXHANDLE annotation)
{
    const char* text = nullptr;
    return SUCCEEDED(effect->GetString(annotation, &text)) && text != nullptr ? std::string(text) : std::string();
}

bool fxIsDepthFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D32;
}

}  // namespace

GDX9FXShader::~GDX9FXShader()
{
    fxRelease(effect_);
}

void GDX9FXShader::releaseDeviceObjects()
{
    fxRelease(effect_);
    effect_ = nullptr;
    bindings_.clear();
    locations_.clear();
    locationIndex_.clear();
    passParameter_ = nullptr;
    lights_.clear();
    scripts_.clear();
    scripts_.releaseObjects();
}

void GDX9FXShader::forgetParameters()
{
    lights_.clear();
    passParameter_ = materialParameter_ = defaultTexture_ = multiTextureMode_ = nullptr;
    materialMembers_ = {};
}

HRESULT GDX9FXShader::compile(GDX9RenderState& state, const wchar_t* fileName, const char* text, uint32_t length,
                              const GShaderParameterSemantic* mapper, GReporter* reporter, bool debug)
{
    ++compileCount;
    releaseDeviceObjects();
    forgetParameters();
    techniques_.clear();
    techniqueName_.clear();
    baseTechniqueName_.clear();
    scripted_ = false;
    uint32_t compileFlags = kFxBackwardsCompatibility;
    if (debug)
        compileFlags |= D3DXSHADER_DEBUG | D3DXSHADER_SKIPOPTIMIZATION;

    ID3DXBuffer* errors = nullptr;
    HRESULT result = E_FAIL;
    std::wstring file;
    IDirect3DDevice9* device = state.d3dDevice();
    const bool fromText = text != nullptr && length > 0;
    CFXIncludeManager includes{!fromText && fileName != nullptr
                                   ? std::filesystem::path(fileName).parent_path().wstring()
                                   : std::wstring()};
    if (fromText) {
        name = GString();
        alternateName.clear();
        result = D3DXCreateEffect(device, text, length, nullptr, &includes, compileFlags, nullptr, &effect_, &errors,
                                  state.compileBounds());
    } else if (fileName != nullptr) {
        file = fileName;
        name = GString(fileName);
        result = D3DXCreateEffectFromFileW(device, fileName, nullptr, &includes, compileFlags, nullptr, &effect_,
                                           &errors, state.compileBounds());
    }
    if (FAILED(result) || effect_ == nullptr) {
        if (SUCCEEDED(result))
            result = E_FAIL;
        fxRelease(effect_);
        effect_ = nullptr;
        flags |= kFailed;
        if (errors != nullptr && !file.empty())
            reportError(reporter, L"Error compiling FX shader file: '%s'\n\t%s", file.c_str(),
                        fxBufferText(errors).c_str());
        else if (errors != nullptr)
            reportError(reporter, L"Error compiling FX shader: %s", fxBufferText(errors).c_str());
        else
            reportError(reporter, L"Error compiling FX shader file: '%s'. Error: (%x) %s ", file.c_str(),
                        static_cast<uint32_t>(result), L"the effect could not be made");
        fxRelease(errors);
        return result;
    }
    flags &= ~kFailed;
    chooseTechnique(reporter, file);
    baseTechniqueName_ = techniqueName_;
    if (effect_ == nullptr) {
        fxRelease(errors);
        return E_FAIL;
    }

    D3DXEFFECT_DESC desc{};
    result = effect_->GetDesc(&desc);
    if (SUCCEEDED(result)) {
        // Texture functions compile from the effect's own text, while its parameters are bound.
        effectText_ = text != nullptr ? std::string_view(text, length) : std::string_view();
        effectInclude_ = &includes;
        for (uint32_t i = 0; i < desc.Parameters; ++i)
            bindParameter(state, effect_->GetParameter(nullptr, i), mapper, reporter, file);
        effectText_ = {};
        effectInclude_ = nullptr;
    }
    std::sort(bindings_.begin(), bindings_.end());
    if (scripted_)
        scripts_.parseGlobalScript(effect_, effect_->GetParameterBySemantic(nullptr, "STANDARDSGLOBAL"));
    fxRelease(errors);
    return result;
}

void GDX9FXShader::chooseTechnique(GReporter* reporter, const std::wstring& file)
{
    GReporter* verbose = reporter != nullptr && reporter->isVerbose() ? reporter : nullptr;
    D3DXHANDLE chosen = effect_->GetCurrentTechnique();
    if (chosen != nullptr && FAILED(effect_->ValidateTechnique(chosen)))
        chosen = nullptr;
    D3DXHANDLE technique = nullptr;
    D3DXHANDLE next = nullptr;
    bool any = false;
    // Each step moves to a later technique, so the walk ends.
    while (SUCCEEDED(effect_->FindNextValidTechnique(technique, &next)) && next != nullptr) {
        technique = next;
        any = true;
        D3DXTECHNIQUE_DESC techniqueDesc{};
        if (FAILED(effect_->GetTechniqueDesc(technique, &techniqueDesc)))
            continue;
        const char* techniqueName = techniqueDesc.Name != nullptr ? techniqueDesc.Name : "";
        techniques_[dx9TechniqueNameHash(techniqueName)] = technique;
        for (uint32_t p = 0; p < techniqueDesc.Passes; ++p) {
            D3DXPASS_DESC passDesc{};
            effect_->GetPassDesc(effect_->GetPass(technique, p), &passDesc);
        }
        if (technique == chosen && FAILED(effect_->ValidateTechnique(technique))) {
            reportError(reporter, L"Technique %s failed on this hardware in: %s", fxWiden(techniqueName).c_str(),
                        file.c_str());
            chosen = nullptr;
        }
        if (chosen == nullptr && SUCCEEDED(effect_->ValidateTechnique(technique))) {
            chosen = technique;
            if (SUCCEEDED(effect_->SetTechnique(technique))) {
                techniqueName_ = fxWiden(techniqueName);
                reportWarning(verbose, L"Choosing fallback technique %s on this hardware in: %s",
                              techniqueName_.c_str(), file.c_str());
            }
        } else if (technique == chosen) {
            techniqueName_ = fxWiden(techniqueName);
        }
    }
    if (!any) {
        reportWarning(reporter, L"Could not find a valid technique for this hardware in: %s", file.c_str());
        flags |= kFailed;
        fxRelease(effect_);
        effect_ = nullptr;
    }
}

int32_t GDX9FXShader::locationOf(D3DXHANDLE handle)
{
    const auto [found, added] = locationIndex_.try_emplace(handle, static_cast<int32_t>(locations_.size()));
    if (added)
        locations_.push_back(handle);
    return found->second;
}

D3DXHANDLE GDX9FXShader::handleAt(int32_t location) const
{
    return location >= 0 && static_cast<size_t>(location) < locations_.size() ? locations_[size_t(location)]
                                                                               : nullptr;
}

void GDX9FXShader::fillLight(LightRecord& record, D3DXHANDLE light)
{
    for (int32_t m = 0; m < kLightMembers; ++m)
        record[size_t(m)] = light != nullptr ? effect_->GetParameterByName(light, kLightMemberNames[m]) : nullptr;
}

void GDX9FXShader::bindParameter(GDX9RenderState& state, D3DXHANDLE parameter,
                                 const GShaderParameterSemantic* mapper, GReporter* reporter,
                                 const std::wstring& file)
{
    GReporter* verbose = reporter != nullptr && reporter->isVerbose() ? reporter : nullptr;
    D3DXPARAMETER_DESC desc{};
    if (parameter == nullptr || FAILED(effect_->GetParameterDesc(parameter, &desc)))
        return;
    std::string parameterName = desc.Name != nullptr ? desc.Name : "";
    if (parameterName.starts_with('$'))
        parameterName.erase(0, 1);
    std::string semantic = desc.Semantic != nullptr ? desc.Semantic : "";
    const std::wstring wideName = fxWiden(parameterName.c_str());
    const bool supplied = mapper != nullptr && mapper->hasField(wideName.c_str());
    if (mapper != nullptr) {
        if (const wchar_t* mapped = mapper->getSemantic(wideName.c_str()); mapped != nullptr)
            semantic = stringToUtf8(mapped);
    }
    const auto otherId = [&]() {
        int32_t id = semantic.empty() ? -1 : dx9OtherParameterId(semantic);
        return id >= 0 ? id : dx9OtherParameterId(parameterName);
    };

    if (desc.Class == D3DXPC_OBJECT && (desc.Type == D3DXPT_TEXTURE || desc.Type == D3DXPT_TEXTURE2D ||
                                        desc.Type == D3DXPT_TEXTURE3D || desc.Type == D3DXPT_TEXTURECUBE)) {
        if (!semantic.empty()) {
            const int32_t id = otherId();
            if ((id == 110 || id == 111) && !supplied)
                defaultTexture_ = parameter;
            else if (id >= 112)
                bindings_.emplace_back(locationOf(parameter), id);
        }
        if (desc.Annotations > 0 && !supplied)
            createAnnotatedTexture(state, parameter, semantic, reporter, file);
    } else if (desc.Class == D3DXPC_STRUCT && !semantic.empty()) {
        const int32_t id = otherId();
        if (id == 56 && desc.Elements > 0) {
            lights_.assign(desc.Elements, LightRecord{});
            for (uint32_t e = 0; e < desc.Elements; ++e)
                fillLight(lights_[e], effect_->GetParameterElement(parameter, e));
        } else if (id == 55) {
            materialParameter_ = parameter;
            for (size_t m = 0; m < materialMembers_.size(); ++m)
                materialMembers_[m] = effect_->GetParameterByName(parameter, kMaterialMemberNames[m]);
        } else if (id >= 56 && id <= 63) {
            if (lights_.size() < size_t(id - 55))
                lights_.resize(size_t(id - 55), LightRecord{});
            fillLight(lights_[size_t(id - 56)], parameter);
        }
    } else if ((desc.Class == D3DXPC_MATRIX_ROWS || desc.Class == D3DXPC_MATRIX_COLUMNS) &&
               desc.Type == D3DXPT_FLOAT) {
        int32_t id = -1;
        if (!semantic.empty()) {
            id = dx9MatrixParameterId(semantic, false);
            if (id < 0)
                id = dx9MatrixParameterId(semantic, true);
            if (id < 0) {
                reportWarning(verbose, L"Shader: Unknown Matrix parameter semantic: %s : %s \n", wideName.c_str(),
                              fxWiden(semantic.c_str()).c_str());
                id = dx9MatrixParameterId(parameterName, true);
            }
        } else {
            id = dx9MatrixParameterId(parameterName, true);
        }
        if (id >= 0)
            bindings_.emplace_back(locationOf(parameter), id);
        else if (!supplied)
            reportWarning(verbose, L"Shader: Unknown Matrix parameter: %s\n", wideName.c_str());
    } else if ((desc.Class == D3DXPC_SCALAR || desc.Class == D3DXPC_VECTOR) && !semantic.empty()) {
        const int32_t id = otherId();
        if (id == 54 && desc.Class == D3DXPC_SCALAR)
            passParameter_ = parameter;
        else if (id == 120)
            multiTextureMode_ = parameter;
        else if (id >= 0)
            bindings_.emplace_back(locationOf(parameter), id);
    }
    if (fxEqualsNoCase(semantic, "STANDARDSGLOBAL") && effect_->GetAnnotationByName(parameter, "Script") != nullptr)
        scripted_ = true;
}

std::wstring GDX9FXShader::resolveResource(const std::string& resource, const std::wstring& file) const
{
    const std::filesystem::path relative(resource);
    if (resource.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return {};
    for (const auto& part : relative)
        if (part == "..")
            return {};
    std::filesystem::path folder;
    if (!file.empty())
        folder = std::filesystem::path(file).parent_path();
    else if (!resourceFolder_.empty())
        folder = std::filesystem::path(resourceFolder_);
    else
        return {};
    const std::wstring path = (folder / relative).lexically_normal().wstring();
    return liesBelowAllowedRoot(path.c_str()) ? path : std::wstring();
}

ID3DXTextureShader* GDX9FXShader::compileTextureFunction(GDX9RenderState& state, const std::string& function,
                                                         const std::string& profile, GReporter* reporter,
                                                         const std::wstring& file)
{
    const std::string target = profile.starts_with("tx_") ? profile : std::string("tx_1_0");
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT result = E_FAIL;
    if (!effectText_.empty())
        result = D3DXCompileShader(effectText_.data(), uint32_t(effectText_.size()), nullptr, effectInclude_,
                                   function.c_str(), target.c_str(), 0, &code, &errors, nullptr, state.compileBounds());
    else if (!file.empty())
        result = D3DXCompileShaderFromFileW(file.c_str(), nullptr, effectInclude_, function.c_str(), target.c_str(), 0,
                                            &code, &errors, nullptr, state.compileBounds());
    ID3DXTextureShader* shader = nullptr;
    if (SUCCEEDED(result) && code != nullptr)
        result = D3DXCreateTextureShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &shader);
    if (FAILED(result))
        reportError(reporter, L"Effect texture function %s not compiled: %s", fxWiden(function.c_str()).c_str(),
                    errors != nullptr ? fxBufferText(errors).c_str() : L"");
    fxRelease(code);
    fxRelease(errors);
    return shader;
}

void GDX9FXShader::createAnnotatedTexture(GDX9RenderState& state, D3DXHANDLE parameter, const std::string& semantic,
                                          GReporter* reporter, const std::wstring& file)
{
    IDirect3DDevice9* device = state.d3dDevice();
    if (device == nullptr)
        return;
    int32_t width = -1;
    int32_t height = -1;
    int32_t depth = -1;
    int32_t levels = 1;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    const auto* owner = static_cast<const GDX9Device*>(state.device());
    const D3DPOOL pool = owner == nullptr || owner->noDirect3D9Ex() ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    float ratio[2] = {1.0f, 1.0f};
    const bool colorTarget = fxEqualsNoCase(semantic, "RENDERCOLORTARGET");
    const bool depthTarget = fxEqualsNoCase(semantic, "RENDERDEPTHSTENCILTARGET");
    if (depthTarget)
        format = D3DFMT_D24X8;
    std::string resource;
    std::string function;
    std::string profile;
    std::string kind;

    D3DXPARAMETER_DESC desc{};
    effect_->GetParameterDesc(parameter, &desc);
    for (uint32_t i = 0; i < desc.Annotations; ++i) {
        const D3DXHANDLE annotation = effect_->GetAnnotation(parameter, i);
        D3DXPARAMETER_DESC annotationDesc{};
        if (annotation == nullptr || FAILED(effect_->GetParameterDesc(annotation, &annotationDesc)) ||
            annotationDesc.Name == nullptr)
            continue;
        const std::string_view label = annotationDesc.Name;
        int32_t number = 0;
        if (fxEqualsNoCase(label, "name") || fxEqualsNoCase(label, "ResourceName")) {
            resource = annotationString(effect_, annotation);
        } else if (fxEqualsNoCase(label, "function")) {
            function = annotationString(effect_, annotation);
        } else if (fxEqualsNoCase(label, "target")) {
            profile = annotationString(effect_, annotation);
        } else if (fxEqualsNoCase(label, "width") && SUCCEEDED(effect_->GetInt(annotation, &number))) {
            width = number;
        } else if (fxEqualsNoCase(label, "height") && SUCCEEDED(effect_->GetInt(annotation, &number))) {
            height = number;
        } else if (fxEqualsNoCase(label, "depth") && SUCCEEDED(effect_->GetInt(annotation, &number))) {
            depth = number;
        } else if (fxEqualsNoCase(label, "miplevels") && SUCCEEDED(effect_->GetInt(annotation, &number))) {
            levels = number;
        } else if (fxEqualsNoCase(label, "type") || fxEqualsNoCase(label, "texturetype")) {
            kind = annotationString(effect_, annotation);
        } else if (fxEqualsNoCase(label, "format")) {
            const std::string formatName = annotationString(effect_, annotation);
            D3DFORMAT named = D3DFMT_UNKNOWN;
            IDirect3DSurface9* surface = nullptr;
            if (fxEqualsNoCase(formatName, "BACKBUFFER")) {
                if (SUCCEEDED(device->GetBackBuffer(0, 0, 0, &surface)) && surface != nullptr) {
                    D3DSURFACE_DESC surfaceDesc{};
                    surface->GetDesc(&surfaceDesc);
                    named = surfaceDesc.Format;
                }
            } else if (fxEqualsNoCase(formatName, "DEPTHSTENCIL")) {
                if (SUCCEEDED(device->GetDepthStencilSurface(&surface)) && surface != nullptr) {
                    D3DSURFACE_DESC surfaceDesc{};
                    surface->GetDesc(&surfaceDesc);
                    named = surfaceDesc.Format;
                }
            } else {
                named = dx9FormatByName(formatName);
            }
            fxRelease(surface);
            format = named != D3DFMT_UNKNOWN ? named : D3DFMT_A8R8G8B8;
        } else if (fxEqualsNoCase(label, "ViewportRatio")) {
            effect_->GetFloatArray(annotation, ratio, 2);
        } else if (fxEqualsNoCase(label, "dimensions")) {
            float sizes[3] = {-1.0f, -1.0f, -1.0f};
            if (SUCCEEDED(effect_->GetFloatArray(annotation, sizes, 3))) {
                width = static_cast<int32_t>(sizes[0]);
                height = static_cast<int32_t>(sizes[1]);
                depth = static_cast<int32_t>(sizes[2]);
            }
        }
    }
    const bool cube = fxEqualsNoCase(kind, "cube");
    const bool volume = fxEqualsNoCase(kind, "volume") || fxEqualsNoCase(kind, "3D");
    const auto size = [](int32_t value) { return value > 0 ? uint32_t(value) : D3DX_DEFAULT; };
    const uint32_t levelCount = levels > 0 ? uint32_t(levels) : 1;

    IDirect3DBaseTexture9* made = nullptr;
    if (!resource.empty()) {
        const std::wstring path = resolveResource(resource, file);
        if (path.empty()) {
            reportError(reporter, L"Effect texture '%s' refused: not a file beside the effect %s",
                        fxWiden(resource.c_str()).c_str(), file.c_str());
            return;
        }
        HRESULT result = E_FAIL;
        if (cube) {
            IDirect3DCubeTexture9* texture = nullptr;
            result = D3DXCreateCubeTextureFromFileExW(device, path.c_str(), size(width), D3DX_DEFAULT, 0,
                                                      D3DFMT_UNKNOWN, pool, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                      nullptr, &texture);
            made = texture;
        } else if (fxEqualsNoCase(kind, "volume")) {
            IDirect3DVolumeTexture9* texture = nullptr;
            result = D3DXCreateVolumeTextureFromFileExW(device, path.c_str(), size(width), size(height),
                                                        size(depth), 1, 0, D3DFMT_UNKNOWN, pool, D3DX_DEFAULT,
                                                        D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
            made = texture;
        } else if (!volume) {
            IDirect3DTexture9* texture = nullptr;
            result = D3DXCreateTextureFromFileExW(device, path.c_str(), size(width), size(height), D3DX_DEFAULT, 0,
                                                  D3DFMT_UNKNOWN, pool, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                  nullptr, &texture);
            made = texture;
        }
        if (FAILED(result))
            reportError(reporter, L"Effect texture '%s' not loaded: (%x)", path.c_str(), uint32_t(result));
    } else if (!function.empty()) {
        ID3DXTextureShader* shader = compileTextureFunction(state, function, profile, reporter, file);
        if (shader == nullptr)
            return;
        const uint32_t side = uint32_t(width > 0 ? width : 64);
        const uint32_t usage = fxIsDepthFormat(format) ? D3DUSAGE_DEPTHSTENCIL : 0;
        HRESULT result = E_NOTIMPL;
        if (cube) {
            IDirect3DCubeTexture9* texture = nullptr;
            result = D3DXCreateCubeTexture(device, side, levelCount, usage, format, pool, &texture);
            if (SUCCEEDED(result))
                result = D3DXFillCubeTextureTX(texture, shader);
            made = texture;
        } else if (!volume) {
            IDirect3DTexture9* texture = nullptr;
            result = D3DXCreateTexture(device, side, uint32_t(height > 0 ? height : 64), levelCount, usage, format,
                                       pool, &texture);
            if (SUCCEEDED(result))
                result = D3DXFillTextureTX(texture, shader);
            made = texture;
        }
        shader->Release();
        if (FAILED(result)) {
            reportError(reporter, L"Effect texture function %s not run: (%x)", fxWiden(function.c_str()).c_str(),
                        uint32_t(result));
            fxRelease(made);
            made = nullptr;
        }
    } else if (colorTarget || depthTarget) {
        const int32_t windowWidth = state.backBufferWidth > 0 ? state.backBufferWidth : state.viewportWidth;
        const int32_t windowHeight = state.backBufferHeight > 0 ? state.backBufferHeight : state.viewportHeight;
        if (width < 1)
            width = static_cast<int32_t>(float(windowWidth) * ratio[0]);
        if (height < 1)
            height = static_cast<int32_t>(float(windowHeight) * ratio[1]);
        if (width < 1 || height < 1)
            return;
        // A target must be one the device can draw into: target usage in the default pool.
        const uint32_t usage = fxIsDepthFormat(format) ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
        if (cube) {
            IDirect3DCubeTexture9* texture = nullptr;
            D3DXCreateCubeTexture(device, uint32_t(width), levelCount, usage, format, D3DPOOL_DEFAULT, &texture);
            made = texture;
        } else if (volume) {
            IDirect3DVolumeTexture9* texture = nullptr;
            D3DXCreateVolumeTexture(device, uint32_t(width), uint32_t(height), uint32_t(std::max(depth, 1)),
                                    levelCount, usage, format, D3DPOOL_DEFAULT, &texture);
            made = texture;
        } else {
            IDirect3DTexture9* texture = nullptr;
            D3DXCreateTexture(device, uint32_t(width), uint32_t(height), levelCount, usage, format, D3DPOOL_DEFAULT,
                              &texture);
            made = texture;
        }
    }
    if (made != nullptr) {
        effect_->SetTexture(parameter, made);
        made->Release();
    }
}

bool GDX9FXShader::setTechnique(GReporter* reporter, const wchar_t* techniqueName)
{
    if (effect_ == nullptr || techniqueName == nullptr)
        return false;
    if (techniqueName_ == techniqueName)
        return true;
    GReporter* verbose = reporter != nullptr && reporter->isVerbose() ? reporter : nullptr;
    const std::string narrow = stringToUtf8(techniqueName);
    const auto found = techniques_.find(dx9TechniqueNameHash(narrow));
    if (found == techniques_.end()) {
        reportWarning(verbose, L"Not a valid technique %s on this hardware in : %s failed", techniqueName,
                      name.text());
        return false;
    }
    if (FAILED(effect_->SetTechnique(found->second))) {
        reportWarning(verbose, L"Set technique %s on this hardware in : %s failed", techniqueName, name.text());
        return false;
    }
    techniqueName_ = techniqueName;
    return true;
}

HRESULT GDX9FXShader::begin(uint32_t& passes, uint32_t beginFlags)
{
    passes = 0;
    return effect_ != nullptr ? effect_->Begin(&passes, beginFlags) : E_FAIL;
}

HRESULT GDX9FXShader::beginPass(uint32_t pass)
{
    if (effect_ == nullptr)
        return E_FAIL;
    if (passParameter_ != nullptr)
        effect_->SetFloat(passParameter_, static_cast<float>(pass));
    return effect_->BeginPass(pass);
}

HRESULT GDX9FXShader::endPass()
{
    return effect_ != nullptr ? effect_->EndPass() : E_FAIL;
}

HRESULT GDX9FXShader::end()
{
    return effect_ != nullptr ? effect_->End() : E_FAIL;
}

HRESULT GDX9FXShader::commitChanges()
{
    return effect_ != nullptr ? effect_->CommitChanges() : E_FAIL;
}

void GDX9FXShader::applyStandardParameters(GDX9RenderState& state, GSetStateParameter& setter)
{
    if (effect_ == nullptr)
        return;
    const GDX9Material* material = state.currentMaterialObject();
    const auto color = [](const D3DCOLORVALUE& c) { return Point4<float>{c.r, c.g, c.b, c.a}; };
    for (const auto& [location, id] : bindings_) {
        const D3DXHANDLE handle = handleAt(location);
        if (id <= 39) {
            if (const Matrix* matrix = state.programMatrix(id); matrix != nullptr)
                setMatrix(location, *matrix);
            continue;
        }
        const auto vector = [&](const Point4<float>& v) {
            const float values[4] = {v.x, v.y, v.z, v.w};
            effect_->SetFloatArray(handle, values, 4);
        };
        switch (id) {
        case 64:
            vector(state.currentColor);
            break;
        case 65:
        case 66:
        case 67:
        case 68:
            if (material != nullptr) {
                const D3DMATERIAL9& m = material->d3dMaterial;
                vector(color(id == 65 ? m.Ambient : id == 66 ? m.Diffuse : id == 67 ? m.Specular : m.Emissive));
            }
            break;
        case 69:
            if (material != nullptr)
                effect_->SetFloat(handle, material->d3dMaterial.Power);
            break;
        case 70:
            effect_->SetFloat(handle, state.alphaReference);
            break;
        case 71:
            effect_->SetFloat(handle, state.pointSize);
            break;
        case 72:
            effect_->SetBool(handle, state.fog ? 1 : 0);
            break;
        case 73:
            effect_->SetInt(handle, state.fogTypeIndex());
            break;
        case 74:
            vector(state.fogColor());
            break;
        case 75: {
            float start = 0.0f;
            float end = 1.0f;
            float density = 1.0f;
            state.fogRange(start, end, density);
            vector({start, end, density, float(state.fogTypeIndex())});
            break;
        }
        case 76:
            vector(state.effectAmbient());
            break;
        case 77:
            effect_->SetInt(handle, state.highestLight + 1);
            break;
        case 119:
            vector(state.textureFactor);
            break;
        case 121:
            state.setBlending(true);
            break;
        default:
            setter.setStateParameter(id, location, *this);
            break;
        }
    }
}

void GDX9FXShader::writeStateMatrices(GDX9RenderState& state, int32_t first, int32_t end)
{
    if (effect_ == nullptr)
        return;
    for (const auto& [location, id] : bindings_) {
        if (id < first || id >= end)
            continue;
        if (const Matrix* matrix = state.programMatrix(id))
            setMatrix(location, *matrix);
    }
}

bool GDX9FXShader::setMaterial(const D3DMATERIAL9& material)
{
    if (effect_ == nullptr)
        return false;
    const D3DCOLORVALUE* colors[4] = {&material.Diffuse, &material.Ambient, &material.Specular, &material.Emissive};
    for (size_t i = 0; i < 4; ++i) {
        const float values[4] = {colors[i]->r, colors[i]->g, colors[i]->b, colors[i]->a};
        effect_->SetVector(materialMembers_[i], values);
    }
    effect_->SetFloat(materialMembers_[4], material.Power);
    return true;
}

bool GDX9FXShader::setLight(int32_t, int32_t index, bool enabled, const GShaderLight& light, const Matrix& view)
{
    if (effect_ == nullptr || index < 0 || static_cast<size_t>(index) >= lights_.size())
        return false;
    const LightRecord& record = lights_[size_t(index)];
    effect_->SetBool(record[kOn], enabled ? 1 : 0);
    effect_->SetInt(record[kType], light.kind);
    const auto color = [&](D3DXHANDLE handle, const Point3<float>& c) {
        const float values[4] = {c.x, c.y, c.z, 1.0f};
        effect_->SetVector(handle, values);
    };
    color(record[kDiffuse], light.diffuseColor);
    color(record[kSpecular], light.specularColor);
    color(record[kAmbient], light.ambientColor);
    const auto place = [&](D3DXHANDLE viewed, D3DXHANDLE plain, const Point3<float>& value, float w) {
        Point4<float> in{value.x, value.y, value.z, w};
        Point4<float> out = in;
        if (viewed != nullptr)
            transformVec4(view, in, out);
        const float values[4] = {out.x, out.y, out.z, out.w};
        effect_->SetVector(viewed != nullptr ? viewed : plain, values);
    };
    place(record[kPositionView], record[kPosition], light.position, 1.0f);
    place(record[kDirectionView], record[kDirection], light.direction, 0.0f);
    effect_->SetFloat(record[kRange], light.range);
    if (record[kAttenuation] != nullptr) {
        const float values[4] = {light.attenuation[0], light.attenuation[1], light.attenuation[2],
                                 enabled ? light.range : 0.0f};
        effect_->SetVector(record[kAttenuation], values);
    } else {
        effect_->SetFloat(record[kAttenuation0], light.attenuation[0]);
        effect_->SetFloat(record[kAttenuation1], light.attenuation[1]);
        effect_->SetFloat(record[kAttenuation2], light.attenuation[2]);
    }
    if (record[kSpot] != nullptr) {
        const float values[4] = {std::cos(light.theta / 2.0f), std::cos(light.phi / 2.0f), light.falloff,
                                 float(light.kind)};
        effect_->SetVector(record[kSpot], values);
    } else {
        effect_->SetFloat(record[kTheta], light.theta);
        effect_->SetFloat(record[kPhi], light.phi);
        effect_->SetFloat(record[kFalloff], light.falloff);
    }
    return true;
}

bool GDX9FXShader::setVector(int32_t location, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    const D3DXHANDLE handle = handleAt(location);
    return handle != nullptr && SUCCEEDED(effect_->SetFloatArray(handle, values, 4));
}

bool GDX9FXShader::setInt(int32_t location, int32_t value)
{
    const D3DXHANDLE handle = handleAt(location);
    return handle != nullptr && SUCCEEDED(effect_->SetInt(handle, value));
}

bool GDX9FXShader::setMatrix(int32_t location, const Matrix& matrix)
{
    const D3DXHANDLE handle = handleAt(location);
    D3DMATRIX d3dMatrix{};
    std::memcpy(&d3dMatrix.m[0][0], &matrix.m[0][0], sizeof(d3dMatrix.m));
    return handle != nullptr && SUCCEEDED(effect_->SetMatrix(handle, &d3dMatrix));
}

bool GDX9FXShader::setMatrix2(int32_t location, const Matrix& matrix)
{
    return setMatrix(location, matrix);
}

bool GDX9FXShader::setVector3(int32_t location, const Point3<float>& value)
{
    return setVector(location, value.x, value.y, value.z, 1.0f);
}

bool GDX9FXShader::setVector2(int32_t location, const Point2d<float>& value)
{
    return setVector(location, value.x, value.y, 0.0f, 1.0f);
}

bool GDX9FXShader::setFloat(int32_t location, float value)
{
    const D3DXHANDLE handle = handleAt(location);
    return handle != nullptr && SUCCEEDED(effect_->SetFloat(handle, value));
}

bool GDX9FXShader::setBool(int32_t location, int32_t value)
{
    const D3DXHANDLE handle = handleAt(location);
    return handle != nullptr && SUCCEEDED(effect_->SetBool(handle, value & 0xff));
}

bool GDX9FXShader::setFloatArray(int32_t location, const float* values, int32_t count)
{
    const D3DXHANDLE handle = handleAt(location);
    return handle != nullptr && values != nullptr && count >= 0 &&
        SUCCEEDED(effect_->SetFloatArray(handle, values, uint32_t(count)));
}

bool GDX9FXShader::setVector2Array(int32_t location, const float* values, int32_t count)
{
    return count >= 0 && count <= 0x10000000 && setFloatArray(location, values, count * 2);
}

bool GDX9FXShader::setVector3Array(int32_t location, const float* values, int32_t count)
{
    return count >= 0 && count <= 0x10000000 && setFloatArray(location, values, count * 3);
}

bool GDX9FXShader::setVector4Array(int32_t location, const float* values, int32_t count)
{
    return count >= 0 && count <= 0x10000000 && setFloatArray(location, values, count * 4);
}

bool GDX9FXShader::setIntArray(int32_t location, const int32_t* values, int32_t count)
{
    const D3DXHANDLE handle = handleAt(location);
    return handle != nullptr && values != nullptr && count >= 0 &&
        SUCCEEDED(effect_->SetIntArray(handle, values, uint32_t(count)));
}

bool GDX9FXShader::setTexture(GRenderState&, int32_t location, GTextureHandle& texture)
{
    const D3DXHANDLE handle = handleAt(location);
    if (handle == nullptr)
        return false;
    auto* deviceTexture = dynamic_cast<GDX9Texture*>(texture.texture());
    if (!texture.isValid() || deviceTexture == nullptr || deviceTexture->deviceTexture() == nullptr) {
        effect_->SetTexture(handle, nullptr);
        return false;
    }
    deviceTexture->flags |= GTexture::kBoundThisFrame;
    return SUCCEEDED(effect_->SetTexture(handle, deviceTexture->deviceTexture()));
}

bool GDX9FXShader::getParameterLocation(const wchar_t* parameterName, int32_t& location)
{
    if (effect_ == nullptr || parameterName == nullptr)
        return false;
    const D3DXHANDLE handle = effect_->GetParameterByName(nullptr, stringToUtf8(parameterName).c_str());
    D3DXPARAMETER_DESC desc{};
    if (handle == nullptr || FAILED(effect_->GetParameterDesc(handle, &desc)))
        return false;
    location = locationOf(handle);
    return true;
}

bool GDX9FXShader::findParameter(const wchar_t* parameterName, int32_t& location,
                                 GShaderParameterDescription& description)
{
    if (!getParameterLocation(parameterName, location))
        return false;
    D3DXPARAMETER_DESC desc{};
    effect_->GetParameterDesc(handleAt(location), &desc);
    if (desc.Class == D3DXPC_OBJECT)
        description.kind = GShaderParameterDescription::kSampler;
    else if (desc.Class == D3DXPC_MATRIX_ROWS || desc.Class == D3DXPC_MATRIX_COLUMNS)
        description.kind = GShaderParameterDescription::kMatrix;
    else if (desc.Class == D3DXPC_VECTOR)
        description.kind = GShaderParameterDescription::kVector;
    else
        description.kind = GShaderParameterDescription::kFloat;
    return true;
}
