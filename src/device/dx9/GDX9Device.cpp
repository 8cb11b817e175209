#include "device/dx9/GDX9Device.h"

#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9RenderTarget.h"
#include "io/GFileFunctions.h"
#include "io/GReporter.h"
#include "io/GTrace.h"
#include "media/image/CDX9ImageReader.h"
#include "traversal/GRenderDeviceCallback.h"
#include "platform/d3d9/D3D9PixelFormats.h"

#include <Poco/Util/AbstractConfiguration.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

using CreateFunction = IDirect3D9* (*)(uint32_t);
using CreateExFunction = HRESULT (*)(uint32_t, IDirect3D9Ex**);

constexpr uint32_t kSdkVersion = 31;
constexpr uint32_t kSdkVersionEx = 32;

// A setting's text, empty when missing; at most 64 characters are taken.
std::string settingText(const Poco::Util::AbstractConfiguration& settings, const std::string& name)
{
    return settings.getRawString(name, "").substr(0, 64);
}

// A setting starting with a decimal number.
bool settingNumber(const Poco::Util::AbstractConfiguration& settings, const std::string& name, int32_t& value)
{
    const std::string text = settingText(settings, name);
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    const std::size_t digit = (text[start] == '-' || text[start] == '+') ? start + 1 : start;
    if (digit >= text.size() || text[digit] < '0' || text[digit] > '9')
        return false;
    const long long number = std::strtoll(text.c_str() + start, nullptr, 10);
    value = static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
    return true;
}

void settingFormat(const Poco::Util::AbstractConfiguration& settings, const std::string& name, D3DFORMAT& target)
{
    if (const D3DFORMAT format = dx9FormatByName(settingText(settings, name)); format != D3DFMT_UNKNOWN)
        target = format;
}

// Reads the number values of one half of the settings, by their names.
void settingMode(const Poco::Util::AbstractConfiguration& settings, GDX9DeviceSettings::Mode& mode,
                 const std::string& prefix, const char* lockableName)
{
    int32_t value = 0;
    if (settingNumber(settings, prefix + "DeviceType", value))
        mode.deviceType = static_cast<D3DDEVTYPE>(value);
    settingFormat(settings, prefix + "BackBufferFormat", mode.backBufferFormat);
    settingFormat(settings, prefix + "DepthStencilBufferFormat", mode.depthStencilFormat);
    if (settingNumber(settings, prefix + "MultisampleType", value))
        mode.multisampleType = static_cast<D3DMULTISAMPLE_TYPE>(value);
    if (settingNumber(settings, prefix + "MultisampleQuality", value))
        mode.multisampleQuality = static_cast<uint32_t>(value);
    if (settingNumber(settings, prefix + "VertexProcessingType", value))
        mode.vertexProcessing = static_cast<uint32_t>(value);
    if (settingNumber(settings, prefix + "PresentInterval", value))
        mode.presentInterval = static_cast<uint32_t>(value);
    if (settingNumber(settings, lockableName, value))
        mode.lockableBackBuffer = value != 0;
    if (settingNumber(settings, prefix + "PureDevice", value))
        mode.pureDevice = value != 0;
}

const wchar_t* deviceErrorMessage(HRESULT code)
{
    switch (static_cast<uint32_t>(code)) {
    case 0x80070002u: case 0x8200000Bu: return L"Could not load required media.";
    case 0x8007000Eu: return L"Not enough memory.";
    case 0x82000001u:
        return L"Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
               L"correctly installed on your\nsystem.  Also make sure that this program\nwas compiled with header "
               L"files that match\nthe installed DirectX DLLs.";
    case 0x82000003u: return L"Could not find any compatible Direct3D\ndevices.";
    case 0x82000004u:
        return L"This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
               L"desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
    case 0x82000005u: return L"No hardware-accelerated Direct3D devices\nwere found.";
    case 0x82000006u:
        return L"This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
    case 0x82000007u:
        return L"Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running "
               L"to see a\nlist of available devices and modes.";
    case 0x82000008u:
        return L"Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
               L"settings.\nPress F2 while the app is running to see a\nlist of available devices and modes.";
    case 0x82000009u:
        return L"This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator "
               L"with the current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of "
               L"available devices and modes.";
    case 0x8200000Au:
        return L"A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
    case 0x8200000Cu: return L"Could not reset the Direct3D device.";
    case 0x8200000Du:
        return L"Warning: Nothing will be rendered.\nThe reference rendering device was selected, but your\ncomputer "
               L"only has a reduced-functionality reference device\ninstalled.  Install the DirectX SDK to get the "
               L"full\nreference device.\n";
    default: break;
    }
    if (code == D3DERR_OUTOFVIDEOMEMORY)
        return L"Not enough video memory.";
    if (code == D3DERR_DRIVERINTERNALERROR)
        return L"A serious problem occured inside the display driver.";
    return dx9ErrorText(code);
}

}  // namespace

HRESULT traceD3DError(GReporter* reporter, const wchar_t* message, HRESULT code, const char* file, int32_t line)
{
    if (code == 0 || reporter == nullptr || !reporter->isVerbose())
        return code;
    traceLog("D3DError at %s:%d: 0x%X", file, line, static_cast<uint32_t>(code));
    reporter->error(d3dErrorLine(message, code).c_str());
    return code;
}

std::wstring d3dErrorLine(const wchar_t* message, HRESULT code)
{
    // The page reads what failed and why; the place in the code and the raw code go to the trace log.
    std::wstring what = message != nullptr ? message : L"";
    while (!what.empty() && (what.back() == L'!' || what.back() == L':' || what.back() == L'.' || what.back() == L' '))
        what.pop_back();
    return L"Direct3D: " + what + L": " + dx9ErrorText(code) + L"\n";
}

const wchar_t* dx9ErrorText(HRESULT code)
{
    struct Row {
        HRESULT code;
        const wchar_t* text;
    };
    static constexpr Row kRows[] = {
        {0, L"No error."},
        {D3DOK_NOAUTOGEN, L"no autogen"},
        {E_OUTOFMEMORY, L"Out of memory."},
        {static_cast<HRESULT>(0x887602B7u), L"DDERR_VIDEONOTACTIVE"},
        {D3DERR_WRONGTEXTUREFORMAT, L"Incompatible texture formats"},
        {D3DERR_UNSUPPORTEDCOLOROPERATION, L"Unsupported color op"},
        {D3DERR_UNSUPPORTEDCOLORARG, L"Unsupported color arg"},
        {D3DERR_UNSUPPORTEDALPHAOPERATION, L"Unsupported alpha op"},
        {D3DERR_UNSUPPORTEDALPHAARG, L"Unsupported alpha arg"},
        {D3DERR_TOOMANYOPERATIONS, L"Too many texture ops"},
        {D3DERR_CONFLICTINGTEXTUREFILTER, L"Conflicting texture filter"},
        {D3DERR_UNSUPPORTEDFACTORVALUE, L"Unsupported factor value"},
        {D3DERR_CONFLICTINGRENDERSTATE, L"Conflicting render state"},
        {D3DERR_UNSUPPORTEDTEXTUREFILTER, L"Unsupported texture filter"},
        {D3DERR_CONFLICTINGTEXTUREPALETTE, L"Conflicting texture palette"},
        {D3DERR_DRIVERINTERNALERROR, L"Driver internal error"},
        {D3DERR_NOTFOUND, L"not found"},
        {D3DERR_MOREDATA, L"more data"},
        {D3DERR_DEVICELOST, L"Device lost"},
        {D3DERR_DEVICENOTRESET, L"Device not reset"},
        {D3DERR_NOTAVAILABLE, L"not available"},
        {D3DERR_INVALIDDEVICE, L"invalid device"},
        {D3DERR_INVALIDCALL, L"invalid call"},
        {D3DERR_DRIVERINVALIDCALL, L"invalid driver call"},
        {D3DXERR_INVALIDDATA, L"D3DX invalid data"},
    };
    for (const Row& row : kRows) {
        if (row.code == code)
            return row.text;
    }
    return L"Unrecognized error value";
}

GDX9Device::GDX9Device(GReporter* ownerReporter) : ownerReporter_(ownerReporter)
{
    present_.Windowed = 1;
    present_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present_.BackBufferFormat = D3DFMT_UNKNOWN;
    enumeration_.setAcceptance([](const D3DCAPS9&, uint32_t, D3DFORMAT, D3DFORMAT) { return true; });
}

GDX9Device::~GDX9Device()
{
    release3DEnvironment();
    enumeration_.setDirect3D(nullptr);
    direct3d_.reset();
    direct3dEx_.reset();
}

HRESULT GDX9Device::reportDeviceError(HRESULT code, int32_t kind)
{
    if (fatalErrorShown_)
        return code;
    if (kind == 1 || code == D3DERR_DRIVERINTERNALERROR)
        fatalErrorShown_ = true;
    std::wstring message = deviceErrorMessage(code);
    if (kind == 2)
        message += L"\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
                   L"Direct3D feature set, but runs very slowly.";
    if (GReporter* reporter = getReporter())
        reporter->error((L"Direct3D9 Fatal Error: " + message).c_str());
    return code;
}

void GDX9Device::readClientRect()
{
    client_ = {};
    if (window_ != nullptr)
        GetClientRect(window_, &client_);
}

void GDX9Device::readSettings(const Poco::Util::AbstractConfiguration& settings)
{
    GDX9DeviceSettings::Mode& windowed = settings_.windowedMode;
    GDX9DeviceSettings::Mode& fullscreen = settings_.fullscreenMode;
    int32_t value = 0;
    settingMode(settings, windowed, "DirectX9.", "DirectX9.LockableBackbuffer");
    if (settingNumber(settings, "DirectX9.LockableBackBuffer", value) && value > 0)
        lockableOverride_ = true;
    if (settingNumber(settings, "DirectX9.MultiThreaded", value))
        settings_.multithreaded = value != 0;
    const std::string mode = settingText(settings, "DirectX9.FullscreenDisplayMode");
    if (!mode.empty() && mode != "AUTO") {
        D3DDISPLAYMODE chosen = fullscreen.displayMode;
        if (mode == "DESKTOP") {
            chosen = windowed.displayMode;
        } else {
            int width = 0, height = 0, rate = 0;
            if (std::sscanf(mode.c_str(), "%dx%d %dhz", &width, &height, &rate) == 3 && width > 0 && height > 0 &&
                rate >= 0) {
                chosen.Width = static_cast<uint32_t>(width);
                chosen.Height = static_cast<uint32_t>(height);
                chosen.RefreshRate = static_cast<uint32_t>(rate);
            }
        }
        if (const D3DFORMAT format =
                dx9FormatByName(settingText(settings, "DirectX9.FullscreenDisplayFormat"));
            format >= 1)
            chosen.Format = format;
        fullscreen.displayMode = chosen;
    }
    settingMode(settings, fullscreen, "DirectX9.Fullscreen", "DirectX9.FullscreenLockableBackbuffer");
}

bool GDX9Device::create(const Poco::Util::AbstractConfiguration* settings)
{
    if (!library_.isLoaded())
        library_ = DynamicLibrary("d3d9.dll");
    const auto createEx = library_.symbol<CreateExFunction>("Direct3DCreate9Ex");
    const auto create9 = library_.symbol<CreateFunction>("Direct3DCreate9");
    if (createEx == nullptr && create9 == nullptr)
        return false;

    enumeration_.setDirect3D(nullptr);
    direct3dEx_.reset();
    direct3d_.reset();
    if (createEx != nullptr) {
        IDirect3D9Ex* ex = nullptr;
        if (SUCCEEDED(createEx(kSdkVersionEx, &ex)) && ex != nullptr) {
            direct3dEx_.assign(ex);
            ex->Release();
            direct3d_ = comQuery<IDirect3D9>(direct3dEx_.get(), IID_IDirect3D9);
        }
    }
    if (!direct3d_ && create9 != nullptr) {
        if (IDirect3D9* plain = create9(kSdkVersion)) {
            direct3d_.assign(plain);
            plain->Release();
        }
    }
    if (!direct3d_)
        return false;

    enumeration_.setDirect3D(direct3d_.get());
    enumeration_.enumerate();
    readClientRect();
    const auto clientWidth = static_cast<uint32_t>(std::max(0, client_.right - client_.left));
    const auto clientHeight = static_cast<uint32_t>(std::max(0, client_.bottom - client_.top));
    if (HRESULT hr = enumeration_.chooseInitialSettings(settings_, clientWidth, clientHeight, startFullscreen_);
        FAILED(hr)) {
        enumeration_.setDirect3D(nullptr);
        direct3d_.reset();
        direct3dEx_.reset();
        reportDeviceError(hr, 1);
        return false;
    }
    settings_.multithreaded = true;
    if (settings != nullptr)
        readSettings(*settings);
    if (!settingsText_.empty())
        settings_.applyText(settingsText_);
    settingsText_.clear();

    if (HRESULT hr = initialize3DEnvironment(); FAILED(hr)) {
        enumeration_.setDirect3D(nullptr);
        direct3d_.reset();
        direct3dEx_.reset();
        reportDeviceError(hr, 1);
        return false;
    }
    if (pauseCount_ > 0)
        --pauseCount_;
    return true;
}

void GDX9Device::buildPresentParameters()
{
    const GDX9DeviceSettings::Mode& mode = settings_.current();
    present_ = {};
    present_.BackBufferCount = 1;
    present_.Windowed = windowed_ ? 1 : 0;
    present_.MultiSampleType = mode.multisampleType;
    present_.MultiSampleQuality = mode.multisampleQuality;
    present_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present_.hDeviceWindow = window_;
    if (enumeration_.usesDepthBuffer) {
        present_.EnableAutoDepthStencil = 1;
        present_.AutoDepthStencilFormat = mode.depthStencilFormat;
        present_.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    }
    if (lockableOverride_ || mode.lockableBackBuffer)
        present_.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    present_.BackBufferFormat = mode.backBufferFormat;
    present_.PresentationInterval = mode.presentInterval;
    if (windowed_) {
        readClientRect();
        // Never larger than the desktop, at least 1 x 1.
        const auto clientWidth = static_cast<uint32_t>(std::max(0, client_.right - client_.left));
        const auto clientHeight = static_cast<uint32_t>(std::max(0, client_.bottom - client_.top));
        present_.BackBufferWidth = std::max(1u, std::min(clientWidth, mode.displayMode.Width));
        present_.BackBufferHeight = std::max(1u, std::min(clientHeight, mode.displayMode.Height));
    } else {
        present_.BackBufferWidth = mode.displayMode.Width;
        present_.BackBufferHeight = mode.displayMode.Height;
        present_.FullScreen_RefreshRateInHz = mode.displayMode.RefreshRate;
    }
}

HRESULT GDX9Device::createWithFallbacks()
{
    const GDX9DeviceSettings::Mode& mode = settings_.current();
    const uint32_t ordinal = mode.combination != nullptr ? mode.combination->adapterOrdinal : 0;
    for (;;) {
        HRESULT hr = E_FAIL;
        IDirect3DDevice9* made = nullptr;
        if (direct3dEx_) {
            D3DDISPLAYMODEEX fullscreen{sizeof(D3DDISPLAYMODEEX), present_.BackBufferWidth, present_.BackBufferHeight,
                                        present_.FullScreen_RefreshRateInHz, present_.BackBufferFormat, 1};
            IDirect3DDevice9Ex* ex = nullptr;
            hr = direct3dEx_.get()->CreateDeviceEx(ordinal, mode.deviceType, window_, behaviorFlags_, &present_,
                                                   windowed_ ? nullptr : &fullscreen, &ex);
            if (SUCCEEDED(hr) && ex != nullptr) {
                deviceEx_.assign(ex);
                ex->Release();
                device_ = comQuery<IDirect3DDevice9>(deviceEx_.get(), IID_IDirect3DDevice9);
            }
        } else {
            hr = direct3d_.get()->CreateDevice(ordinal, mode.deviceType, window_, behaviorFlags_, &present_, &made);
            if (SUCCEEDED(hr) && made != nullptr) {
                device_.assign(made);
                made->Release();
            }
        }
        if (device_)
            return S_OK;
        if (SUCCEEDED(hr))
            hr = E_FAIL;
        if (present_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) {
            present_.Flags &= ~D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
            continue;
        }
        if (present_.MultiSampleType == 0)
            return hr;
        const GDX9FormatCombination* combination = mode.combination;
        if (combination != nullptr && combination->multisampleTypes.size() > 1 &&
            present_.MultiSampleType > combination->multisampleTypes[combination->multisampleTypes.size() - 1]) {
            const std::size_t last = combination->multisampleTypes.size() - 1;
            present_.MultiSampleType = combination->multisampleTypes[last];
            const uint32_t qualities = combination->multisampleQualities[last];
            present_.MultiSampleQuality = qualities > 0 ? qualities - 1 : 0;
        } else {
            present_.MultiSampleType = 0;
            present_.MultiSampleQuality = 0;
        }
    }
}

HRESULT GDX9Device::initialize3DEnvironment()
{
    windowed_ = settings_.windowed;
    buildPresentParameters();
    const GDX9DeviceSettings::Mode& mode = settings_.current();
    if (mode.device != nullptr && (mode.device->caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE))
        reportDeviceError(kNullReference, 0);
    switch (mode.vertexProcessing) {
    case 0: behaviorFlags_ = D3DCREATE_SOFTWARE_VERTEXPROCESSING; break;
    case 1: behaviorFlags_ = D3DCREATE_MIXED_VERTEXPROCESSING; break;
    case 2: behaviorFlags_ = D3DCREATE_HARDWARE_VERTEXPROCESSING; break;
    case 3: behaviorFlags_ = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE; break;
    default: behaviorFlags_ = 0; break;
    }
    behaviorFlags_ |= D3DCREATE_FPU_PRESERVE;
    if (settings_.multithreaded)
        behaviorFlags_ |= D3DCREATE_MULTITHREADED;

    if (HRESULT hr = createWithFallbacks(); FAILED(hr))
        return hr;
    IDirect3DSwapChain9* chain = nullptr;
    if (SUCCEEDED(device_.get()->GetSwapChain(0, &chain)) && chain != nullptr) {
        swapChain_.assign(chain);
        chain->Release();
    }
    device_.get()->GetDeviceCaps(&caps_);
    lost_ = false;
    applyCursorOptions();
    createSecondSwapChain();

    static constexpr const wchar_t* kTypeNames[] = {L"", L"HAL", L"REF", L"SW", L"NULLREF"};
    const bool hal = mode.deviceType == D3DDEVTYPE_HAL;
    statistics_ = mode.deviceType < 5 ? kTypeNames[mode.deviceType] : L"";
    const wchar_t* simulated = hal ? L" (" : L" (simulated ";
    if (behaviorFlags_ & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        statistics_ += std::wstring(simulated) + ((behaviorFlags_ & D3DCREATE_PUREDEVICE) ? L"pure hw vp)" : L"hw vp)");
    else if (behaviorFlags_ & D3DCREATE_MIXED_VERTEXPROCESSING)
        statistics_ += std::wstring(simulated) + L"mixed vp)";
    else
        statistics_ += L" (sw vp)";
    if (hal && mode.adapter != nullptr) {
        statistics_ += L": ";
        for (const char* c = mode.adapter->identifier.Description; *c != '\0'; ++c)
            statistics_.push_back(static_cast<unsigned char>(*c));
    }
    if (statistics_.size() > 89)
        statistics_.resize(89);

    onDeviceRestored();
    return S_OK;
}

void GDX9Device::onDeviceRestored()
{
    backBuffer_ = {};
    if (ComRef<IDirect3DSurface9> surface = getBackBuffer())
        surface.get()->GetDesc(&backBuffer_);
    if (GRenderDeviceCallback* owner = callback())
        owner->onDeviceReset(this);
}

void GDX9Device::release3DEnvironment()
{
    if (device_) {
        if (GRenderDeviceCallback* owner = callback())
            owner->onDeviceReleasing(this);
    }
    releaseReadBack();
    depthStencil_.reset();
    secondSwapChain_.reset();
    swapChain_.reset();
    deviceEx_.reset();
    device_.reset();
    cursorClipped_ = false;
}

ComRef<IDirect3DSurface9> GDX9Device::getBackBuffer() const
{
    ComRef<IDirect3DSurface9> result;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = E_FAIL;
    if (swapChain_)
        hr = swapChain_.get()->GetBackBuffer(0, 0, &surface);
    else if (device_)
        hr = device_.get()->GetBackBuffer(0, 0, 0, &surface);
    if (SUCCEEDED(hr) && surface != nullptr) {
        result.assign(surface);
        surface->Release();
    }
    return result;
}

bool GDX9Device::getBackBufferSize(uint32_t& width, uint32_t& height) const
{
    const ComRef<IDirect3DSurface9> surface = getBackBuffer();
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface.get()->GetDesc(&desc)))
        return false;
    width = desc.Width;
    height = desc.Height;
    return true;
}

std::unique_ptr<GRenderState> GDX9Device::createRenderState()
{
    if (!device_)
        return nullptr;
    auto state = std::make_unique<GDX9RenderState>();
    state->bindDevice(this);
    if (!offscreenTargets_)
        offscreenTargets_ = std::make_shared<GDX9RenderTargets>();
    state->setOffscreenTargets(offscreenTargets_);
    return state;
}

std::unique_ptr<GOffscreenTarget> GDX9Device::createOffscreenTarget()
{
    // A target texture cannot be multisampled: a multisampled window draws the tiles itself.
    if (!device_ || present_.MultiSampleType != D3DMULTISAMPLE_NONE)
        return nullptr;
    if (!offscreenTargets_)
        offscreenTargets_ = std::make_shared<GDX9RenderTargets>();
    return std::make_unique<GDX9RenderTarget>(offscreenTargets_);
}

void GDX9Device::releaseOffscreenTargets()
{
    if (offscreenTargets_)
        offscreenTargets_->releaseAll();
}

bool GDX9Device::checkFormat(D3DFORMAT format, D3DRESOURCETYPE resourceType, uint32_t usage) const
{
    const GDX9DeviceSettings::Mode& mode = settings_.current();
    if (!direct3d_ || mode.combination == nullptr)
        return false;
    return SUCCEEDED(direct3d_.get()->CheckDeviceFormat(mode.combination->adapterOrdinal, mode.deviceType,
                                                        mode.combination->adapterFormat, usage, resourceType,
                                                        format));
}

int32_t GDX9Device::getDepthBits()
{
    switch (present_.AutoDepthStencilFormat) {
    case D3DFMT_D16: case D3DFMT_D16_LOCKABLE: case D3DFMT_D15S1: return 16;
    case D3DFMT_D24X8: case D3DFMT_D24S8: case D3DFMT_D24X4S4: case D3DFMT_D24FS8: return 24;
    case D3DFMT_D32: case D3DFMT_D32F_LOCKABLE: return 32;
    default: return 0;
    }
}

int32_t GDX9Device::getAttribute(int32_t id)
{
    const auto version = [](uint32_t packed) {
        return static_cast<int32_t>(((packed >> 8) & 0xFF) * 10 + (packed & 0xFF));
    };
    switch (id) {
    case 2: return settings_.current().deviceType == D3DDEVTYPE_HAL ? 1 : 0;
    case 3: return -1;
    case 8: return static_cast<int32_t>(caps_.MaxTextureWidth);
    case 9: return static_cast<int32_t>(caps_.MaxTextureHeight);
    case 12: return device_ ? static_cast<int32_t>(device_.get()->GetAvailableTextureMem()) : -1;
    case 25: return static_cast<int32_t>(caps_.MaxSimultaneousTextures);
    case 26: return static_cast<int32_t>(caps_.MaxTextureBlendStages);
    case 28: return 1;
    case 30: return getDepthBits();
    case 36: return 0;
    case 38: return version(caps_.VertexShaderVersion);
    case 39: return version(caps_.PixelShaderVersion);
    case 40: return static_cast<int32_t>(caps_.MaxUserClipPlanes);
    case 41: return static_cast<int32_t>(caps_.MaxVolumeExtent);
    default: return -1;
    }
}

int32_t GDX9Device::testCooperativeLevel()
{
    if (!device_)
        return 0;
    const HRESULT hr = device_.get()->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST)
        lost_ = true;
    return hr;
}

HRESULT GDX9Device::reset()
{
    if (GRenderDeviceCallback* owner = callback())
        owner->onDeviceLost(this);
    releaseReadBack();
    depthStencil_.reset();
    secondSwapChain_.reset();
    swapChain_.reset();
    const HRESULT hr = device_.get()->Reset(&present_);
    if (FAILED(hr)) {
        if (hr == D3DERR_DEVICELOST)
            lost_ = true;
        return hr;
    }
    applyCursorOptions();
    // A reset drops every additional swap chain; the second window would otherwise never be presented again.
    createSecondSwapChain();
    onDeviceRestored();
    return hr;
}

bool GDX9Device::recover()
{
    if (!device_)
        return false;
    if (windowed_ && direct3d_) {
        D3DDISPLAYMODE desktop{};
        const uint32_t ordinal =
            settings_.windowedMode.combination != nullptr ? settings_.windowedMode.combination->adapterOrdinal : 0;
        if (SUCCEEDED(direct3d_.get()->GetAdapterDisplayMode(ordinal, &desktop))) {
            settings_.windowedMode.displayMode = desktop;
            present_.BackBufferFormat = desktop.Format;
        }
    }
    if (FAILED(reset()))
        return false;
    lost_ = false;
    return true;
}

HRESULT GDX9Device::resizeSwapChain(int32_t width, int32_t height)
{
    const auto newWidth = static_cast<uint32_t>(std::max(1, width));
    const auto newHeight = static_cast<uint32_t>(std::max(1, height));
    uint32_t oldWidth = 0, oldHeight = 0;
    if (getBackBufferSize(oldWidth, oldHeight) && oldWidth == static_cast<uint32_t>(std::max(0, width)) &&
        oldHeight == static_cast<uint32_t>(std::max(0, height)))
        return 1;
    if (!device_)
        return E_POINTER;
    D3DPRESENT_PARAMETERS wanted = present_;
    wanted.BackBufferWidth = newWidth;
    wanted.BackBufferHeight = newHeight;
    IDirect3DSwapChain9* chain = nullptr;
    HRESULT hr = device_.get()->CreateAdditionalSwapChain(&wanted, &chain);
    ComRef<IDirect3DSwapChain9> newChain;
    if (SUCCEEDED(hr) && chain != nullptr) {
        newChain.assign(chain);
        chain->Release();
    }
    ComRef<IDirect3DSurface9> back;
    if (newChain) {
        IDirect3DSurface9* surface = nullptr;
        hr = newChain.get()->GetBackBuffer(0, 0, &surface);
        if (SUCCEEDED(hr) && surface != nullptr) {
            back.assign(surface);
            surface->Release();
        }
    }
    ComRef<IDirect3DSurface9> depth;
    if (back && present_.EnableAutoDepthStencil) {
        IDirect3DSurface9* surface = nullptr;
        hr = device_.get()->CreateDepthStencilSurface(newWidth, newHeight, present_.AutoDepthStencilFormat,
                                                      present_.MultiSampleType, present_.MultiSampleQuality, 1,
                                                      &surface, nullptr);
        if (SUCCEEDED(hr) && surface != nullptr) {
            depth.assign(surface);
            surface->Release();
        }
    }
    if (!back || (present_.EnableAutoDepthStencil && !depth)) {
        // The device refused: the previous swap chain and size stay, and the session keeps drawing.
        return FAILED(hr) ? hr : E_FAIL;
    }
    if (FAILED(hr = device_.get()->SetRenderTarget(0, back.get())))
        return hr;
    if (depth)
        device_.get()->SetDepthStencilSurface(depth.get());
    present_ = wanted;
    swapChain_ = newChain;
    depthStencil_ = depth;
    back.get()->GetDesc(&backBuffer_);
    return hr;
}

void GDX9Device::releaseCurrent()
{
    if (device_)
        d3d9ReleaseContext(device_.get());
}

bool GDX9Device::resize(int32_t width, int32_t height) { return SUCCEEDED(resizeSwapChain(width, height)); }

HRESULT GDX9Device::setFullscreen(bool fullscreen, HWND window, HWND secondWindow)
{
    const GDX9FormatCombination* before = settings_.current().combination;
    ++pauseCount_;
    ignoreSizeChanges_ = true;
    if (window != nullptr) {
        window_ = window;
        secondWindow_ = secondWindow;
        readClientRect();
    }
    windowed_ = !fullscreen;
    settings_.windowed = !fullscreen;
    const GDX9FormatCombination* after = settings_.current().combination;
    HRESULT hr = kResetFailed;
    if (after != nullptr && device_) {
        if (before != nullptr && before->adapterOrdinal == after->adapterOrdinal &&
            before->deviceType == after->deviceType) {
            buildPresentParameters();
            hr = reset();
        } else {
            release3DEnvironment();
            hr = initialize3DEnvironment();
        }
    }
    ignoreSizeChanges_ = false;
    // An invalid call is a failure like any other, and a failure lets go of the pause taken above.
    --pauseCount_;
    if (SUCCEEDED(hr))
        return 0;
    if (hr != D3DERR_OUTOFVIDEOMEMORY)
        hr = kResetFailed;
    if (!windowed_) {
        windowed_ = true;
        settings_.windowed = true;
        cursorClipped_ = false;
    }
    return reportDeviceError(hr, 1);
}

HRESULT GDX9Device::applySettings(const GDX9DeviceSettings& settings)
{
    if (settings == settings_)
        return 1;
    const GDX9DeviceSettings previous = settings_;
    settings_ = settings;
    settings_.windowed = previous.windowed;
    release3DEnvironment();
    HRESULT hr = initialize3DEnvironment();
    if (FAILED(hr)) {
        settings_ = previous;
        hr = initialize3DEnvironment();
    }
    return hr;
}

D3DXIMAGE_FILEFORMAT GDX9Device::imageFileFormat(int32_t fileType) { return imageWriterFormat(fileType); }

IDirect3DSurface9* GDX9Device::keptSurface(ComRef<IDirect3DSurface9>& kept, uint32_t width, uint32_t height,
                                           D3DFORMAT format, D3DPOOL pool, bool renderTarget)
{
    D3DSURFACE_DESC desc{};
    if (kept && SUCCEEDED(kept.get()->GetDesc(&desc)) && desc.Width == width && desc.Height == height &&
        desc.Format == format && desc.Pool == pool)
        return kept.get();
    kept.reset();
    IDirect3DSurface9* made = nullptr;
    const HRESULT hr = renderTarget ? device_.get()->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE,
                                                                        0, 0, &made, nullptr)
                                    : device_.get()->CreateOffscreenPlainSurface(width, height, format, pool,
                                                                                 &made, nullptr);
    if (FAILED(hr) || made == nullptr)
        return nullptr;
    kept.assign(made);
    made->Release();
    return kept.get();
}

void GDX9Device::releaseReadBack()
{
    readResolved_.reset();
    readCopy_.reset();
    readArgb_.reset();
}

ComRef<IDirect3DSurface9> GDX9Device::resolved(ComRef<IDirect3DSurface9> surface)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface.get()->GetDesc(&desc)))
        return {};
    if (desc.MultiSampleType == D3DMULTISAMPLE_NONE)
        return surface;
    IDirect3DSurface9* copy = keptSurface(readResolved_, desc.Width, desc.Height, desc.Format, D3DPOOL_DEFAULT, true);
    if (copy == nullptr || FAILED(device_.get()->StretchRect(surface.get(), nullptr, copy, nullptr, D3DTEXF_NONE)))
        return {};
    return readResolved_;
}

ComRef<IDirect3DSurface9> GDX9Device::readableBackBuffer()
{
    return device_ ? resolved(getBackBuffer()) : ComRef<IDirect3DSurface9>{};
}

ComRef<IDirect3DSurface9> GDX9Device::readableRenderTarget()
{
    if (!device_)
        return {};
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device_.get()->GetRenderTarget(0, &target)) || target == nullptr)
        return readableBackBuffer();
    ComRef<IDirect3DSurface9> bound;
    bound.assign(target);
    target->Release();
    return resolved(bound);
}

IDirect3DSurface9* GDX9Device::lockBackBuffer(IDirect3DSurface9* back, const RECT& area, D3DLOCKED_RECT& locked,
                                              bool& opaque)
{
    D3DSURFACE_DESC desc{};
    if (FAILED(back->GetDesc(&desc)))
        return nullptr;
    IDirect3DSurface9* copy = keptSurface(readCopy_, desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, false);
    if (copy == nullptr || FAILED(device_.get()->GetRenderTargetData(back, copy)))
        return nullptr;
    IDirect3DSurface9* rows = copy;
    opaque = desc.Format == D3DFMT_X8R8G8B8;
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) {
        // Other formats are converted once more, into a kept A8R8G8B8 surface.
        rows = keptSurface(readArgb_, desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, false);
        if (rows == nullptr || FAILED(D3DXLoadSurfaceFromSurface(rows, nullptr, &area, copy, nullptr, &area,
                                                                 D3DX_FILTER_NONE, 0)))
            return nullptr;
        opaque = false;
    }
    if (FAILED(rows->LockRect(&locked, &area, D3DLOCK_READONLY)))
        return nullptr;
    return rows;
}

HRESULT GDX9Device::captureBackBuffer(int32_t fileType, std::vector<uint8_t>& bytes)
{
    const ComRef<IDirect3DSurface9> back = readableBackBuffer();
    if (!back)
        return E_POINTER;
    return D3DXSaveSurfaceToFileInMemory(bytes, imageFileFormat(fileType), back.get(), nullptr, nullptr);
}

HRESULT GDX9Device::saveBackBuffer(const wchar_t* path, int32_t fileType)
{
    const ComRef<IDirect3DSurface9> back = readableBackBuffer();
    if (!back)
        return E_POINTER;
    return D3DXSaveSurfaceToFileW(path, imageFileFormat(fileType), back.get(), nullptr, nullptr);
}

bool GDX9Device::saveBackBufferBmp(const wchar_t* path)
{
    const ComRef<IDirect3DSurface9> back = readableBackBuffer();
    return back && SUCCEEDED(D3DXSaveSurfaceToFileW(path, D3DXIFF_BMP, back.get(), nullptr, nullptr));
}

bool GDX9Device::readPixels(const BITMAPINFOHEADER& image, void* buffer, const RECT& source)
{
    const ComRef<IDirect3DSurface9> back = readableRenderTarget();
    D3DSURFACE_DESC desc{};
    if (!back || buffer == nullptr || (image.biBitCount != 24 && image.biBitCount != 32) || image.biWidth <= 0 ||
        image.biHeight <= 0 || FAILED(back.get()->GetDesc(&desc)))
        return false;
    // The source clipped to the back buffer, the copy no larger than the buffer.
    RECT area{std::max(0, source.left), std::max(0, source.top),
              std::min(static_cast<int32_t>(desc.Width), source.right),
              std::min(static_cast<int32_t>(desc.Height), source.bottom)};
    area.right = std::min(area.right, area.left + image.biWidth);
    area.bottom = std::min(area.bottom, area.top + image.biHeight);
    if (area.right <= area.left || area.bottom <= area.top)
        return false;
    D3DLOCKED_RECT locked{};
    bool opaque = false;
    IDirect3DSurface9* rows = lockBackBuffer(back.get(), area, locked, opaque);
    if (rows == nullptr)
        return false;
    const auto width = static_cast<uint32_t>(area.right - area.left);
    const auto height = static_cast<uint32_t>(area.bottom - area.top);
    const uint32_t bytesPerPixel = image.biBitCount / 8u;
    const std::size_t stride = ((static_cast<std::size_t>(image.biBitCount) * image.biWidth + 31) / 32) * 4;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows bottom-up in the buffer.
        uint8_t* row = out + stride * (static_cast<std::size_t>(image.biHeight) - 1 - y);
        const auto* from = static_cast<const uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
        if (bytesPerPixel == 4 && !opaque) {
            std::memcpy(row, from, static_cast<std::size_t>(width) * 4);
            continue;
        }
        if (bytesPerPixel == 4) {
            // Copied and made opaque in one pass, a whole pixel at a time (alpha is the high byte).
            static_assert(std::endian::native == std::endian::little);
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, from + static_cast<std::size_t>(x) * 4, 4);
                pixel |= 0xFF000000u;
                std::memcpy(row + static_cast<std::size_t>(x) * 4, &pixel, 4);
            }
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            std::memcpy(row + static_cast<std::size_t>(x) * 3, from + static_cast<std::size_t>(x) * 4, 3);
        }
    }
    rows->UnlockRect();
    return true;
}

int32_t GDX9Device::backBufferChannelBits() const
{
    const DDPIXELFORMAT description = d3dFormatToPixelFormat(present_.BackBufferFormat);
    const int32_t bits = std::min({std::popcount(description.dwRBitMask), std::popcount(description.dwGBitMask),
                                   std::popcount(description.dwBBitMask)});
    return bits > 0 ? bits : 8;
}

std::vector<std::pair<int32_t, int32_t>> GDX9Device::multisampleLevels() const
{
    std::vector<std::pair<int32_t, int32_t>> levels;
    const GDX9FormatCombination* combination = settings_.current().combination;
    if (combination == nullptr)
        return levels;
    for (std::size_t i = 0; i < combination->multisampleTypes.size(); ++i)
        levels.emplace_back(static_cast<int32_t>(combination->multisampleTypes[i]),
                            static_cast<int32_t>(combination->multisampleQualities[i]));
    return levels;
}

bool GDX9Device::resetMultisample(int32_t type, int32_t quality)
{
    if (type < 0 || quality < 0)
        return false;
    GDX9DeviceSettings changed = settings_;
    changed.current().multisampleType = static_cast<D3DMULTISAMPLE_TYPE>(type);
    changed.current().multisampleQuality = static_cast<uint32_t>(quality);
    return SUCCEEDED(applySettings(changed));
}
