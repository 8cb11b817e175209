#include "device/dx9/GDX9Enumeration.h"

#include <algorithm>
#include <array>
#include <tuple>

uint32_t dx9ColorChannelBits(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: return 8;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: return 5;
    case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4: return 4;
    case D3DFMT_R3G3B2: case D3DFMT_A8R3G3B2: return 2;
    case D3DFMT_A2B10G10R10: case D3DFMT_A2R10G10B10: return 10;
    default: return 0;
    }
}

uint32_t dx9AlphaChannelBits(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A8R3G3B2: return 8;
    case D3DFMT_A1R5G5B5: return 1;
    case D3DFMT_A4R4G4B4: return 4;
    case D3DFMT_A2B10G10R10: case D3DFMT_A2R10G10B10: return 2;
    default: return 0;
    }
}

uint32_t dx9DepthBits(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D32: return 32;
    case D3DFMT_D15S1: return 15;
    case D3DFMT_D24S8: case D3DFMT_D24X8: case D3DFMT_D24X4S4: return 24;
    case D3DFMT_D16: return 16;
    default: return 0;
    }
}

uint32_t dx9StencilBits(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D15S1: return 1;
    case D3DFMT_D24S8: return 8;
    case D3DFMT_D24X4S4: return 4;
    default: return 0;
    }
}

HRESULT GDX9Enumeration::enumerate()
{
    if (direct3d_ == nullptr)
        return E_FAIL;
    adapters_.clear();
    adapterFormats_.clear();
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10}) {
        if (HRESULT hr = adapterFormats_.append(format); FAILED(hr))
            return hr;
    }
    const uint32_t adapterCount = direct3d_->GetAdapterCount();
    for (uint32_t ordinal = 0; ordinal < adapterCount; ++ordinal) {
        auto adapter = std::make_unique<GDX9AdapterRecord>();
        adapter->adapterOrdinal = ordinal;
        direct3d_->GetAdapterIdentifier(ordinal, 0, &adapter->identifier);
        GDX9EnumArray<D3DFORMAT> desktopFormats;
        for (D3DFORMAT format : adapterFormats_) {
            const uint32_t modeCount = direct3d_->GetAdapterModeCount(ordinal, format);
            for (uint32_t index = 0; index < modeCount; ++index) {
                D3DDISPLAYMODE mode{};
                if (FAILED(direct3d_->EnumAdapterModes(ordinal, format, index, &mode)))
                    continue;
                if (mode.Width < minFullscreenWidth || mode.Height < minFullscreenHeight ||
                    dx9ColorChannelBits(mode.Format) < minColorChannelBits)
                    continue;
                if (HRESULT hr = adapter->displayModes.append(mode); FAILED(hr))
                    return hr;
                if (!desktopFormats.contains(mode.Format)) {
                    if (HRESULT hr = desktopFormats.append(mode.Format); FAILED(hr))
                        return hr;
                }
            }
        }
        std::sort(adapter->displayModes.begin(), adapter->displayModes.end(),
                  [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
                      return std::tie(a.Width, a.Height, a.Format, a.RefreshRate) <
                             std::tie(b.Width, b.Height, b.Format, b.RefreshRate);
                  });
        if (HRESULT hr = enumerateDevices(*adapter, desktopFormats); FAILED(hr))
            return hr;
        if (!adapter->devices.empty()) {
            if (HRESULT hr = adapters_.append(std::move(adapter)); FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT GDX9Enumeration::enumerateDevices(GDX9AdapterRecord& adapter, const GDX9EnumArray<D3DFORMAT>& desktopFormats)
{
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF}) {
        auto device = std::make_unique<GDX9DeviceRecord>();
        device->adapterOrdinal = adapter.adapterOrdinal;
        device->deviceType = type;
        if (FAILED(direct3d_->GetDeviceCaps(adapter.adapterOrdinal, type, &device->caps)))
            continue;
        if (HRESULT hr = enumerateCombinations(*device, desktopFormats); FAILED(hr))
            return hr;
        if (!device->combinations.empty()) {
            if (HRESULT hr = adapter.devices.append(std::move(device)); FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT GDX9Enumeration::enumerateCombinations(GDX9DeviceRecord& device,
                                               const GDX9EnumArray<D3DFORMAT>& desktopFormats)
{
    static constexpr std::array kBackBufferFormats{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                                   D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
    for (D3DFORMAT adapterFormat : desktopFormats) {
        for (D3DFORMAT backBufferFormat : kBackBufferFormats) {
            if (dx9AlphaChannelBits(backBufferFormat) < minAlphaChannelBits)
                continue;
            for (bool windowed : {false, true}) {
                if ((!windowed && requiresWindowed) || (windowed && requiresFullscreen))
                    continue;
                if (FAILED(direct3d_->CheckDeviceType(device.adapterOrdinal, device.deviceType, adapterFormat,
                                                      backBufferFormat, windowed ? 1 : 0)))
                    continue;
                auto combination = std::make_unique<GDX9FormatCombination>();
                combination->adapterOrdinal = device.adapterOrdinal;
                combination->deviceType = device.deviceType;
                combination->adapterFormat = adapterFormat;
                combination->backBufferFormat = backBufferFormat;
                combination->windowed = windowed;
                const HRESULT filled = fillCombination(device, *combination);
                if (filled == E_OUTOFMEMORY)
                    return filled;
                if (filled != S_OK)
                    continue;
                if (HRESULT hr = device.combinations.append(std::move(combination)); FAILED(hr))
                    return hr;
            }
        }
    }
    return S_OK;
}

// S_OK when the combination is usable, S_FALSE when it is dropped, E_OUTOFMEMORY.
HRESULT GDX9Enumeration::fillCombination(const GDX9DeviceRecord& device, GDX9FormatCombination& combination) const
{
    static constexpr HRESULT kDropped = 1;
    const uint32_t ordinal = combination.adapterOrdinal;
    const D3DDEVTYPE type = combination.deviceType;
    const int32_t windowed = combination.windowed ? 1 : 0;
    if (usesDepthBuffer) {
        for (D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32,
                                D3DFMT_D24FS8, D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE}) {
            if (dx9DepthBits(depth) < minDepthBits || dx9StencilBits(depth) < minStencilBits)
                continue;
            if (SUCCEEDED(direct3d_->CheckDeviceFormat(ordinal, type, combination.adapterFormat,
                                                       D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)) &&
                SUCCEEDED(direct3d_->CheckDepthStencilMatch(ordinal, type, combination.adapterFormat,
                                                            combination.backBufferFormat, depth))) {
                if (HRESULT hr = combination.depthStencilFormats.append(depth); FAILED(hr))
                    return hr;
            }
        }
        if (combination.depthStencilFormats.empty())
            return kDropped;
    }
    for (D3DMULTISAMPLE_TYPE sampleType = 0; sampleType <= 16; ++sampleType) {
        uint32_t qualities = 0;
        if (SUCCEEDED(direct3d_->CheckDeviceMultiSampleType(ordinal, type, combination.backBufferFormat, windowed,
                                                            sampleType, &qualities))) {
            if (HRESULT hr = combination.multisampleTypes.append(sampleType); FAILED(hr))
                return hr;
            if (HRESULT hr = combination.multisampleQualities.append(qualities); FAILED(hr))
                return hr;
        }
    }
    if (combination.multisampleTypes.empty())
        return kDropped;
    for (D3DFORMAT depth : combination.depthStencilFormats) {
        for (D3DMULTISAMPLE_TYPE sampleType : combination.multisampleTypes) {
            if (FAILED(direct3d_->CheckDeviceMultiSampleType(ordinal, type, depth, windowed, sampleType, nullptr))) {
                if (HRESULT hr = combination.conflicts.append({depth, sampleType}); FAILED(hr))
                    return hr;
            }
        }
    }
    const auto accepts = [&](uint32_t kind) {
        return !acceptance_ ||
               acceptance_(device.caps, kind, combination.adapterFormat, combination.backBufferFormat);
    };
    std::array<uint32_t, 4> kinds{};
    std::size_t kindCount = 0;
    if (device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        if (device.caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            kinds[kindCount++] = 3;
        kinds[kindCount++] = 2;
        if (wantsMixedVertexProcessing)
            kinds[kindCount++] = 1;
    }
    kinds[kindCount++] = 0;
    for (std::size_t i = 0; i < kindCount; ++i) {
        if (accepts(kinds[i])) {
            if (HRESULT hr = combination.vertexProcessingKinds.append(kinds[i]); FAILED(hr))
                return hr;
        }
    }
    if (combination.vertexProcessingKinds.empty())
        return kDropped;
    for (uint32_t interval : {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
                              D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR}) {
        const bool multiFrame = interval == D3DPRESENT_INTERVAL_TWO || interval == D3DPRESENT_INTERVAL_THREE ||
                                interval == D3DPRESENT_INTERVAL_FOUR;
        if (combination.windowed && multiFrame)
            continue;
        if (interval == D3DPRESENT_INTERVAL_DEFAULT || (device.caps.PresentationIntervals & interval)) {
            if (HRESULT hr = combination.presentIntervals.append(interval); FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

void GDX9Enumeration::fillMode(GDX9DeviceSettings::Mode& mode, const GDX9AdapterRecord& adapter,
                               const GDX9DeviceRecord& device, const GDX9FormatCombination& combination,
                               const D3DDISPLAYMODE& displayMode) const
{
    mode.adapter = &adapter;
    mode.device = &device;
    mode.combination = &combination;
    mode.deviceType = combination.deviceType;
    mode.backBufferFormat = combination.backBufferFormat;
    mode.displayMode = displayMode;
    if (usesDepthBuffer && !combination.depthStencilFormats.empty()) {
        mode.depthStencilFormat = combination.depthStencilFormats.contains(D3DFMT_D24X8)
                                      ? D3DFMT_D24X8
                                      : combination.depthStencilFormats[0];
    }
    mode.multisampleType = combination.multisampleTypes[0];
    mode.multisampleQuality = 0;
    mode.vertexProcessing = combination.vertexProcessingKinds[0];
    mode.presentInterval = D3DPRESENT_INTERVAL_DEFAULT;
}

bool GDX9Enumeration::findBestWindowedSettings(GDX9DeviceSettings& settings, bool requireReference,
                                               uint32_t clientWidth, uint32_t clientHeight) const
{
    if (direct3d_ == nullptr)
        return false;
    D3DDISPLAYMODE desktop{};
    if (FAILED(direct3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop)))
        return false;
    const GDX9AdapterRecord* bestAdapter = nullptr;
    const GDX9DeviceRecord* bestDevice = nullptr;
    const GDX9FormatCombination* best = nullptr;
    for (const auto& adapter : adapters_) {
        for (const auto& device : adapter->devices) {
            if (requireReference && device->deviceType != D3DDEVTYPE_REF)
                continue;
            for (const auto& combination : device->combinations) {
                if (!combination->windowed || combination->adapterFormat != desktop.Format)
                    continue;
                const bool hal = device->deviceType == D3DDEVTYPE_HAL;
                const bool sameFormats = combination->adapterFormat == combination->backBufferFormat;
                if (best == nullptr || (bestDevice->deviceType != D3DDEVTYPE_HAL && hal) || (hal && sameFormats)) {
                    bestAdapter = adapter.get();
                    bestDevice = device.get();
                    best = combination.get();
                    if (hal && sameFormats)
                        goto found;
                }
            }
        }
    }
found:
    if (best == nullptr)
        return false;
    fillMode(settings.windowedMode, *bestAdapter, *bestDevice, *best, desktop);
    settings.clientWidth = clientWidth;
    settings.clientHeight = clientHeight;
    settings.windowed = true;
    return true;
}

bool GDX9Enumeration::findBestFullscreenSettings(GDX9DeviceSettings& settings) const
{
    if (direct3d_ == nullptr)
        return false;
    const GDX9AdapterRecord* bestAdapter = nullptr;
    const GDX9DeviceRecord* bestDevice = nullptr;
    const GDX9FormatCombination* best = nullptr;
    D3DDISPLAYMODE bestDesktop{};
    for (const auto& adapter : adapters_) {
        D3DDISPLAYMODE desktop{};
        direct3d_->GetAdapterDisplayMode(adapter->adapterOrdinal, &desktop);
        for (const auto& device : adapter->devices) {
            const bool hal = device->deviceType == D3DDEVTYPE_HAL;
            for (const auto& combination : device->combinations) {
                if (combination->windowed)
                    continue;
                const bool onDesktop = combination->adapterFormat == desktop.Format;
                const bool ideal = onDesktop && combination->adapterFormat == combination->backBufferFormat;
                bool replace = best == nullptr || (bestDevice->deviceType != D3DDEVTYPE_HAL && hal);
                if (!replace && hal)
                    replace = (best->adapterFormat != bestDesktop.Format && onDesktop) || ideal;
                if (!replace)
                    continue;
                bestAdapter = adapter.get();
                bestDevice = device.get();
                best = combination.get();
                bestDesktop = desktop;
                if (hal && ideal)
                    goto found;
            }
        }
    }
found:
    if (best == nullptr)
        return false;
    D3DDISPLAYMODE chosen{};
    bool haveChoice = false;
    for (const D3DDISPLAYMODE& mode : bestAdapter->displayModes) {
        if (mode.Format != best->adapterFormat)
            continue;
        if (mode.Width == bestDesktop.Width && mode.Height == bestDesktop.Height &&
            mode.RefreshRate == bestDesktop.RefreshRate) {
            chosen = mode;
            break;
        }
        if (mode.Width == bestDesktop.Width || !haveChoice) {
            chosen = mode;
            haveChoice = true;
        }
    }
    fillMode(settings.fullscreenMode, *bestAdapter, *bestDevice, *best, chosen);
    settings.windowed = false;
    return true;
}

HRESULT GDX9Enumeration::chooseInitialSettings(GDX9DeviceSettings& settings, uint32_t clientWidth,
                                               uint32_t clientHeight, bool startFullscreen) const
{
    const bool fullscreen = findBestFullscreenSettings(settings);
    const bool windowed = findBestWindowedSettings(settings, false, clientWidth, clientHeight);
    if (startFullscreen && fullscreen)
        settings.windowed = false;
    if (!windowed) {
        if (!fullscreen)
            return kNoCompatibleDevice;
        settings.windowed = false;
    }
    return S_OK;
}
