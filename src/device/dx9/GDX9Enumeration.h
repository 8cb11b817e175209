#pragma once
// What the machine offers: adapters, their display modes, device types and usable format combinations,
// and the choice of the device's initial windowed and full-screen settings from them.

#include "device/dx9/GDX9AdapterRecord.h"
#include "device/dx9/GDX9DeviceSettings.h"
#include "device/dx9/GDX9EnumArray.h"
#include "platform/d3d9/D3D9.h"

#include <functional>
#include <memory>

class GDX9Enumeration {
public:
    // Whether a device type's capabilities, vertex-processing kind, adapter and back-buffer formats are usable.
    using Acceptance = std::function<bool(const D3DCAPS9&, uint32_t, D3DFORMAT, D3DFORMAT)>;

    // No device could be found.
    static constexpr HRESULT kNoCompatibleDevice = static_cast<HRESULT>(0x82000003u);

    void setDirect3D(IDirect3D9* direct3d) { direct3d_ = direct3d; }
    void setAcceptance(Acceptance acceptance) { acceptance_ = std::move(acceptance); }

    // Rebuilds the adapter list; 0, E_FAIL without a Direct3D object, or the first failure.
    HRESULT enumerate();
    const GDX9EnumArray<std::unique_ptr<GDX9AdapterRecord>>& adapters() const { return adapters_; }

    // Fills settings from the tree: full-screen first, then windowed, so a device starts windowed when it can.
    HRESULT chooseInitialSettings(GDX9DeviceSettings& settings, uint32_t clientWidth, uint32_t clientHeight,
                                  bool startFullscreen) const;
    bool findBestWindowedSettings(GDX9DeviceSettings& settings, bool requireReference, uint32_t clientWidth,
                                  uint32_t clientHeight) const;
    bool findBestFullscreenSettings(GDX9DeviceSettings& settings) const;

    // Limits, as the device sets them.
    uint32_t minFullscreenWidth = 640;
    uint32_t minFullscreenHeight = 480;
    uint32_t minColorChannelBits = 0;
    uint32_t minAlphaChannelBits = 0;
    uint32_t minDepthBits = 15;
    uint32_t minStencilBits = 0;
    bool usesDepthBuffer = true;
    bool wantsMixedVertexProcessing = false;
    bool requiresWindowed = false;
    bool requiresFullscreen = false;

private:
    HRESULT enumerateDevices(GDX9AdapterRecord& adapter, const GDX9EnumArray<D3DFORMAT>& desktopFormats);
    HRESULT enumerateCombinations(GDX9DeviceRecord& device, const GDX9EnumArray<D3DFORMAT>& desktopFormats);
    HRESULT fillCombination(const GDX9DeviceRecord& device, GDX9FormatCombination& combination) const;
    void fillMode(GDX9DeviceSettings::Mode& mode, const GDX9AdapterRecord& adapter, const GDX9DeviceRecord& device,
                  const GDX9FormatCombination& combination, const D3DDISPLAYMODE& displayMode) const;

    IDirect3D9* direct3d_ = nullptr;
    Acceptance acceptance_;
    GDX9EnumArray<std::unique_ptr<GDX9AdapterRecord>> adapters_;
    GDX9EnumArray<D3DFORMAT> adapterFormats_;
};

// Colour-channel, alpha, depth and stencil bits of a format, as the enumeration counts them.
uint32_t dx9ColorChannelBits(D3DFORMAT format);
uint32_t dx9AlphaChannelBits(D3DFORMAT format);
uint32_t dx9DepthBits(D3DFORMAT format);
uint32_t dx9StencilBits(D3DFORMAT format);
