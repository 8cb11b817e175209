#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/GTextureFormats.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

const IID IID_IDirect3D9 = {0x81bdcbca, 0x64d4, 0x426d, {0xae, 0x8d, 0xad, 0x01, 0x47, 0xf4, 0x27, 0x5c}};
const IID IID_IDirect3D9Ex = {0x02177241, 0x69fc, 0x400c, {0x8f, 0xf1, 0x93, 0xa4, 0x4d, 0xf6, 0x86, 0x1d}};
const IID IID_IDirect3DDevice9 = {0xd0223b96, 0xbf7a, 0x43fd, {0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb}};
const IID IID_IDirect3DDevice9Ex = {0xb18b10ce, 0x2649, 0x405a, {0x87, 0x0f, 0x95, 0xf7, 0x77, 0xd4, 0x31, 0x3a}};
const IID IID_IDirect3DTexture9 = {0x85c31227, 0x3de5, 0x4f00, {0x9b, 0x3a, 0xf1, 0x1a, 0xc3, 0x8c, 0x18, 0xb5}};
const IID IID_IDirect3DCubeTexture9 = {0xfff32f81, 0xd953, 0x473a, {0x92, 0x23, 0x93, 0xd6, 0x52, 0xab, 0xa9, 0x3f}};
const IID IID_IDirect3DVolumeTexture9 = {0x2518526c, 0xe789, 0x4111, {0xa7, 0xb9, 0x47, 0xef, 0x32, 0x8d, 0x13, 0xe6}};
const IID IID_IDirect3DBaseTexture9 = {0x580ca87e, 0x1d3c, 0x4d54, {0x99, 0x1d, 0xb7, 0xd3, 0xe3, 0xc2, 0x98, 0xce}};
const IID IID_IDirect3DSurface9 = {0x0cfbaf3a, 0x9ff6, 0x429a, {0x99, 0xb3, 0xa2, 0x79, 0x6a, 0xf8, 0xb8, 0x9b}};
const IID IID_IDirect3DSwapChain9 = {0x794950f2, 0xadfc, 0x458a, {0x90, 0x5e, 0x10, 0xa1, 0x0b, 0x0b, 0x50, 0x3b}};

namespace {

// The description a recording scope put on this thread, with its log: a test's scope around code that
// reaches the layer through "d3d9.dll"'s entry points, which take no argument to carry it.
struct ThreadRecording {
    std::unique_ptr<D3D9Description> description;
    std::shared_ptr<D3D9CallLog> log;
};
thread_local ThreadRecording t_recording;
thread_local D3D9RealSettings t_realSettings;

constexpr D3DFORMAT kDesktopFormat = D3DFMT_X8R8G8B8;
constexpr uint32_t kMaxTextureSide = 8192;

bool isRenderTargetFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
        return true;
    default:
        return false;
    }
}

// Render targets at once: as many as GL draws into, up to the four the device binds.
constexpr uint32_t kMaxRenderTargets = 4;

D3DCAPS9 realCaps(uint32_t maxTextureSide, uint32_t drawBuffers)
{
    D3DCAPS9 caps = D3D9Description::defaultCaps();
    caps.MaxTextureWidth = caps.MaxTextureHeight = maxTextureSide;
    caps.NumSimultaneousRTs = std::clamp(drawBuffers, 1u, kMaxRenderTargets);
    // Shaders are compiled from HLSL (D3DXCompileShader); there is no assembler.
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.MaxVertexShaderConst = 256;
    return caps;
}

}  // namespace

D3DCAPS9 D3D9Description::defaultCaps()
{
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                             D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_BLENDOP |
                             D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                      D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY |
                      D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFF;
    caps.SrcBlendCaps = caps.DestBlendCaps = 0x3FFF;
    caps.ShadeCaps = 0x00084208;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                       D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP |
                       D3DPTEXTURECAPS_MIPCUBEMAP;
    caps.TextureFilterCaps = caps.CubeTextureFilterCaps = caps.VolumeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.TextureAddressCaps = caps.VolumeTextureAddressCaps =
        D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER;
    caps.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP |
                    D3DLINECAPS_FOG;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
    caps.MaxVolumeExtent = 2048;
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = 8192;
    caps.MaxAnisotropy = 16;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = caps.GuardBandTop = -1e8f;
    caps.GuardBandRight = caps.GuardBandBottom = 1e8f;
    caps.StencilCaps = D3DSTENCILCAPS_ALL;
    caps.FVFCaps = 8;
    caps.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                         D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                         D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X |
                         D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                         D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_DOTPRODUCT3 |
                         D3DTEXOPCAPS_LERP;
    caps.MaxTextureBlendStages = kD3DMaxTextureStages;
    caps.MaxSimultaneousTextures = kD3DMaxTextureStages;
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = 8;
    caps.MaxUserClipPlanes = 6;
    caps.MaxPointSize = 64.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = kD3D9MaxStreams;
    caps.MaxStreamStride = 255;
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps.NumSimultaneousRTs = 1;
    caps.MasterAdapterOrdinal = 0;
    caps.NumberOfAdaptersInGroup = 1;
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                 D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    return caps;
}

std::vector<D3D9FormatEntry> D3D9Description::defaultFormats()
{
    std::vector<D3D9FormatEntry> formats;
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                             D3DFMT_A4R4G4B4, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8, D3DFMT_DXT1, D3DFMT_DXT3,
                             D3DFMT_DXT5}) {
        formats.push_back({format, 0, D3DRTYPE_TEXTURE});
        formats.push_back({format, 0, D3DRTYPE_CUBETEXTURE});
        formats.push_back({format, 0, D3DRTYPE_VOLUMETEXTURE});
        formats.push_back({format, 0, D3DRTYPE_SURFACE});
    }
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        formats.push_back({format, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE});
    for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32}) {
        formats.push_back({format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE});
        formats.push_back({format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE});
    }
    for (const char* code : {"UYVY", "YUY2", "YUYV", "YV12", "NV12", "AYUV"})
        formats.push_back({textureFourCC(code[0], code[1], code[2], code[3]), 0, D3DRTYPE_SURFACE});
    return formats;
}

void D3D9CallLog::append(D3D9LoggedCall call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<D3D9LoggedCall> D3D9CallLog::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<D3D9LoggedCall> D3D9CallLog::callsNamed(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<D3D9LoggedCall> found;
    for (const D3D9LoggedCall& call : calls_) {
        if (call.name == name)
            found.push_back(call);
    }
    return found;
}

void D3D9CallLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

D3D9RecordingScope::D3D9RecordingScope(D3D9Description description)
    : log_(std::make_shared<D3D9CallLog>())
{
    t_recording.description = std::make_unique<D3D9Description>(std::move(description));
    t_recording.log = log_;
}

D3D9RecordingScope::~D3D9RecordingScope()
{
    t_recording = ThreadRecording{};
}

D3D9RealSettings setD3D9RealSettings(const D3D9RealSettings& settings)
{
    return std::exchange(t_realSettings, settings);
}

void D3D9Args::separator(const char* name)
{
    if (!text_.empty())
        text_ += ", ";
    text_ += name;
    text_ += '=';
}

D3D9Args& D3D9Args::operator()(const char* name, int64_t value)
{
    if (active_) {
        separator(name);
        text_ += std::to_string(value);
    }
    return *this;
}

D3D9Args& D3D9Args::hex(const char* name, uint64_t value)
{
    if (active_) {
        char buffer[24];
        std::snprintf(buffer, sizeof(buffer), "0x%" PRIx64, value);
        separator(name);
        text_ += buffer;
    }
    return *this;
}

D3D9Args& D3D9Args::real(const char* name, double value)
{
    if (active_) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%g", value);
        separator(name);
        text_ += buffer;
    }
    return *this;
}

D3D9Args& D3D9Args::text(const char* name, const std::string& value)
{
    if (active_) {
        separator(name);
        text_ += value;
    }
    return *this;
}

D3D9Args& D3D9Args::rect(const char* name, const RECT* value)
{
    if (active_) {
        separator(name);
        if (value) {
            text_ += '(' + std::to_string(value->left) + ' ' + std::to_string(value->top) + ' ' +
                     std::to_string(value->right) + ' ' + std::to_string(value->bottom) + ')';
        } else {
            text_ += "null";
        }
    }
    return *this;
}

void d3d9PresentArgs(D3D9Args& args, const D3DPRESENT_PARAMETERS* parameters)
{
    if (!parameters)
        return;
    args("BackBufferWidth", parameters->BackBufferWidth)("BackBufferHeight", parameters->BackBufferHeight)(
        "BackBufferFormat", parameters->BackBufferFormat)("MultiSampleType", parameters->MultiSampleType)(
        "MultiSampleQuality", parameters->MultiSampleQuality)("Windowed", parameters->Windowed)(
        "EnableAutoDepthStencil", parameters->EnableAutoDepthStencil)(
        "AutoDepthStencilFormat", parameters->AutoDepthStencilFormat)
        .hex("Flags", parameters->Flags)("PresentationInterval", parameters->PresentationInterval);
}

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion)
{
    IDirect3D9Ex* direct3d = nullptr;
    if (sdkVersion != 31 && sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    if (t_recording.description) {
        if (FAILED(createRecordingDirect3D9(*t_recording.description, t_recording.log, &direct3d)))
            return nullptr;
    } else if (FAILED(D3D9Object::createReal(&direct3d))) {
        return nullptr;
    }
    return direct3d;
}

HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, IDirect3D9Ex** direct3d)
{
    if (!direct3d)
        return D3DERR_INVALIDCALL;
    *direct3d = nullptr;
    if (sdkVersion != D3D_SDK_VERSION)
        return D3DERR_INVALIDCALL;
    if (t_recording.description) {
        if (!t_recording.description->offerDirect3D9Ex)
            return D3DERR_NOTAVAILABLE;
        return createRecordingDirect3D9(*t_recording.description, t_recording.log, direct3d);
    }
    return D3D9Object::createReal(direct3d);
}

HRESULT createRecordingDirect3D9(const D3D9Description& description, std::shared_ptr<D3D9CallLog> log,
                                 IDirect3D9Ex** direct3d)
{
    if (!direct3d)
        return D3DERR_INVALIDCALL;
    if (!log)
        log = std::make_shared<D3D9CallLog>();
    *direct3d = new D3D9Object(description, std::move(log));
    return D3D_OK;
}

D3D9Object::D3D9Object(const D3D9Description& description, std::shared_ptr<D3D9CallLog> log)
    : description_(description), log_(std::move(log)), answerUses_(description_.answers.size(), 0)
{
}

HRESULT D3D9Object::createReal(IDirect3D9Ex** direct3d)
{
    std::unique_ptr<D3D9GlContext> probe = D3D9GlContext::create();
    if (!probe)
        return D3DERR_NOTAVAILABLE;
    D3D9Object* object = new D3D9Object;
    object->settings_ = t_realSettings;
    object->maxTextureSize_ = std::min<int32_t>(probe->maxTextureSize(), kMaxTextureSide);
    D3D9AdapterDescription adapter;
    adapter.description = probe->renderer();
    adapter.driver = "opengl32.dll";
    adapter.desktop = {object->settings_.desktopWidth, object->settings_.desktopHeight,
                       object->settings_.refreshRate, kDesktopFormat};
    adapter.modes = {adapter.desktop};
    object->description_.adapters = {adapter};
    object->description_.caps = realCaps(uint32_t(object->maxTextureSize_), uint32_t(probe->maxDrawBuffers()));
    object->description_.textureMemoryBytes = object->settings_.textureMemoryBytes;
    object->description_.displayFormats = {kDesktopFormat};
    object->description_.backBufferFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    probe->release();
    // The first device takes the probe's context instead of making another.
    object->probe_ = std::move(probe);
    *direct3d = object;
    return D3D_OK;
}

void* D3D9Object::findInterface(REFIID iid)
{
    if (iid == IID_IDirect3D9 || iid == IID_IDirect3D9Ex)
        return static_cast<IDirect3D9Ex*>(this);
    return nullptr;
}

bool D3D9Object::answer(const char* call, const std::string& arguments, HRESULT& result)
{
    if (!log_)
        return false;
    std::lock_guard<std::mutex> lock(answerMutex_);
    for (size_t i = 0; i < description_.answers.size(); ++i) {
        const D3D9Answer& rule = description_.answers[i];
        if (rule.call != call || arguments.find(rule.match) == std::string::npos)
            continue;
        if (rule.times >= 0 && answerUses_[i] >= rule.times)
            continue;
        ++answerUses_[i];
        result = rule.result;
        return true;
    }
    return false;
}

HRESULT D3D9Object::logged(const char* call, const D3D9Args& arguments, HRESULT result)
{
    if (log_)
        log_->append({call, arguments.str(), result});
    return result;
}

bool D3D9Object::validAdapter(uint32_t adapter, D3DDEVTYPE type) const
{
    // The null reference device (resources only) is there wherever an adapter is.
    return adapter < description_.adapters.size() &&
           (type == D3DDEVTYPE_NULLREF || std::find(description_.deviceTypes.begin(), description_.deviceTypes.end(),
                                                    type) != description_.deviceTypes.end());
}

uint32_t D3D9Object::GetAdapterCount()
{
    D3D9Args args(recording());
    logged("GetAdapterCount", args, HRESULT(description_.adapters.size()));
    return uint32_t(description_.adapters.size());
}

HRESULT D3D9Object::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier)
{
    D3D9Args args(recording());
    args("adapter", adapter).hex("flags", flags);
    D3D9_ANSWER("GetAdapterIdentifier", args);
    if (!identifier || adapter >= description_.adapters.size())
        return logged("GetAdapterIdentifier", args, D3DERR_INVALIDCALL);
    const D3D9AdapterDescription& source = description_.adapters[adapter];
    std::memset(identifier, 0, sizeof(*identifier));
    std::snprintf(identifier->Driver, sizeof(identifier->Driver), "%s", source.driver.c_str());
    std::snprintf(identifier->Description, sizeof(identifier->Description), "%s", source.description.c_str());
    std::snprintf(identifier->DeviceName, sizeof(identifier->DeviceName), "%s", source.deviceName.c_str());
    identifier->DriverVersion = int64_t(9) << 48;
    return logged("GetAdapterIdentifier", args, D3D_OK);
}

uint32_t D3D9Object::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format)
{
    uint32_t count = 0;
    if (adapter < description_.adapters.size()) {
        for (const D3DDISPLAYMODE& mode : description_.adapters[adapter].modes)
            count += mode.Format == format ? 1 : 0;
    }
    D3D9Args args(recording());
    args("adapter", adapter)("format", format);
    logged("GetAdapterModeCount", args, HRESULT(count));
    return count;
}

HRESULT D3D9Object::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out)
{
    D3D9Args args(recording());
    args("adapter", adapter)("format", format)("mode", mode);
    D3D9_ANSWER("EnumAdapterModes", args);
    if (!out || adapter >= description_.adapters.size())
        return logged("EnumAdapterModes", args, D3DERR_INVALIDCALL);
    uint32_t index = 0;
    for (const D3DDISPLAYMODE& entry : description_.adapters[adapter].modes) {
        if (entry.Format != format)
            continue;
        if (index++ == mode) {
            *out = entry;
            return logged("EnumAdapterModes", args, D3D_OK);
        }
    }
    return logged("EnumAdapterModes", args, D3DERR_INVALIDCALL);
}

HRESULT D3D9Object::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode)
{
    D3D9Args args(recording());
    args("adapter", adapter);
    D3D9_ANSWER("GetAdapterDisplayMode", args);
    if (!mode || adapter >= description_.adapters.size())
        return logged("GetAdapterDisplayMode", args, D3DERR_INVALIDCALL);
    *mode = description_.adapters[adapter].desktop;
    return logged("GetAdapterDisplayMode", args, D3D_OK);
}

HRESULT D3D9Object::CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat, int32_t windowed)
{
    D3D9Args args(recording());
    args("adapter", adapter)("type", type)("adapterFormat", adapterFormat)("backBufferFormat", backBufferFormat)(
        "windowed", windowed);
    D3D9_ANSWER("CheckDeviceType", args);
    const auto& displays = description_.displayFormats;
    const auto& backs = description_.backBufferFormats;
    const bool ok = validAdapter(adapter, type) &&
                    std::find(displays.begin(), displays.end(), adapterFormat) != displays.end() &&
                    (std::find(backs.begin(), backs.end(), backBufferFormat) != backs.end() ||
                     (windowed && backBufferFormat == D3DFMT_UNKNOWN));
    return logged("CheckDeviceType", args, ok ? D3D_OK : D3DERR_NOTAVAILABLE);
}

bool D3D9Object::formatAccepted(uint32_t usage, D3DRESOURCETYPE resourceType, D3DFORMAT format) const
{
    const uint32_t checked = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP);
    if (recording()) {
        for (const D3D9FormatEntry& entry : description_.formats) {
            // What a texture takes, a plain surface takes too.
            if (entry.format == format && (entry.usage & checked) == checked &&
                (entry.resourceType == resourceType ||
                 (entry.resourceType == D3DRTYPE_TEXTURE && resourceType == D3DRTYPE_SURFACE)))
                return true;
        }
        return false;
    }
    if (d3d9IsYuvFormat(format))
        return resourceType == D3DRTYPE_SURFACE && checked == 0;
    const D3D9GlFormat gl = d3d9GlFormat(format);
    if (gl.internalFormat == 0)
        return false;
    if (gl.depth)
        return (usage & D3DUSAGE_DEPTHSTENCIL) && (resourceType == D3DRTYPE_SURFACE || resourceType == D3DRTYPE_TEXTURE);
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return false;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP)) && !isRenderTargetFormat(format))
        return false;
    return resourceType != D3DRTYPE_VOLUMETEXTURE || !(usage & D3DUSAGE_RENDERTARGET);
}

HRESULT D3D9Object::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT format)
{
    D3D9Args args(recording());
    args("adapter", adapter)("type", type)("adapterFormat", adapterFormat).hex("usage", usage)(
        "resourceType", resourceType)("format", format);
    D3D9_ANSWER("CheckDeviceFormat", args);
    const auto& displays = description_.displayFormats;
    if (!validAdapter(adapter, type) || std::find(displays.begin(), displays.end(), adapterFormat) == displays.end())
        return logged("CheckDeviceFormat", args, D3DERR_INVALIDCALL);
    if (formatAccepted(usage, resourceType, format))
        return logged("CheckDeviceFormat", args, D3D_OK);
    // A format that takes everything but mipmap generation is a success without it, as the runtime says.
    const uint32_t withoutAutogen = usage & ~D3DUSAGE_AUTOGENMIPMAP;
    if (withoutAutogen != usage && formatAccepted(withoutAutogen, resourceType, format))
        return logged("CheckDeviceFormat", args, D3DOK_NOAUTOGEN);
    return logged("CheckDeviceFormat", args, D3DERR_NOTAVAILABLE);
}

HRESULT D3D9Object::CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format,
                                               int32_t windowed, D3DMULTISAMPLE_TYPE multiSample,
                                               uint32_t* qualityLevels)
{
    D3D9Args args(recording());
    args("adapter", adapter)("type", type)("format", format)("windowed", windowed)("multiSample", multiSample);
    D3D9_ANSWER("CheckDeviceMultiSampleType", args);
    if (!validAdapter(adapter, type))
        return logged("CheckDeviceMultiSampleType", args, D3DERR_INVALIDCALL);
    for (const auto& [kind, qualities] : description_.multisample) {
        if (kind == multiSample) {
            if (qualityLevels)
                *qualityLevels = qualities;
            return logged("CheckDeviceMultiSampleType", args, D3D_OK);
        }
    }
    return logged("CheckDeviceMultiSampleType", args, D3DERR_NOTAVAILABLE);
}

HRESULT D3D9Object::CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    D3D9Args args(recording());
    args("adapter", adapter)("type", type)("adapterFormat", adapterFormat)("renderTargetFormat",
                                                                           renderTargetFormat)("depthStencilFormat",
                                                                                               depthStencilFormat);
    D3D9_ANSWER("CheckDepthStencilMatch", args);
    const bool ok = validAdapter(adapter, type) &&
                    formatAccepted(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthStencilFormat);
    return logged("CheckDepthStencilMatch", args, ok ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT D3D9Object::CheckDeviceFormatConversion(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT source,
                                                D3DFORMAT target)
{
    D3D9Args args(recording());
    args("adapter", adapter)("type", type)("source", source)("target", target);
    D3D9_ANSWER("CheckDeviceFormatConversion", args);
    const bool ok = validAdapter(adapter, type) && isRenderTargetFormat(source) && isRenderTargetFormat(target);
    return logged("CheckDeviceFormatConversion", args, ok ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT D3D9Object::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    D3D9Args args(recording());
    args("adapter", adapter)("type", type);
    D3D9_ANSWER("GetDeviceCaps", args);
    if (!caps || !validAdapter(adapter, type))
        return logged("GetDeviceCaps", args, D3DERR_INVALIDCALL);
    *caps = description_.caps;
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    return logged("GetDeviceCaps", args, D3D_OK);
}

void* D3D9Object::GetAdapterMonitor(uint32_t adapter)
{
    D3D9Args args(recording());
    args("adapter", adapter);
    logged("GetAdapterMonitor", args, 0);
    return nullptr;
}

HRESULT D3D9Object::makeDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                               D3DPRESENT_PARAMETERS* parameters, D3D9Device** device)
{
    if (!device || !parameters || !validAdapter(adapter, type))
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    std::unique_ptr<D3D9GlContext> gl;
    if (!recording()) {
        gl = probe_ ? std::move(probe_) : D3D9GlContext::create();
        if (!gl)
            return D3DERR_NOTAVAILABLE;
    }
    D3DCAPS9 caps = description_.caps;
    caps.DeviceType = type;
    caps.AdapterOrdinal = adapter;
    D3D9Device* raw = new D3D9Device(this, std::move(gl), log_, caps, description_.textureMemoryBytes);
    const HRESULT result = raw->initialize(adapter, type, focusWindow, behaviorFlags, parameters);
    if (FAILED(result)) {
        raw->Release();
        return result;
    }
    *device = raw;
    return D3D_OK;
}

HRESULT D3D9Object::CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    D3D9Args args(recording());
    args("adapter", adapter)("type", type).hex("behaviorFlags", behaviorFlags);
    d3d9PresentArgs(args, parameters);
    D3D9_ANSWER("CreateDevice", args);
    D3D9Device* made = nullptr;
    const HRESULT result = makeDevice(adapter, type, focusWindow, behaviorFlags, parameters, &made);
    if (device)
        *device = made;
    return logged("CreateDevice", args, result);
}

HRESULT D3D9Object::CreateDeviceEx(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                                   D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenMode,
                                   IDirect3DDevice9Ex** device)
{
    D3D9Args args(recording());
    args("adapter", adapter)("type", type).hex("behaviorFlags", behaviorFlags);
    d3d9PresentArgs(args, parameters);
    args("fullscreenMode", fullscreenMode ? 1 : 0);
    D3D9_ANSWER("CreateDeviceEx", args);
    // A full-screen mode needs a full-screen request, as the runtime checks.
    if (parameters && (fullscreenMode != nullptr) == (parameters->Windowed != 0))
        return logged("CreateDeviceEx", args, D3DERR_INVALIDCALL);
    D3D9Device* made = nullptr;
    const HRESULT result = makeDevice(adapter, type, focusWindow, behaviorFlags, parameters, &made);
    if (device)
        *device = made;
    return logged("CreateDeviceEx", args, result);
}
