#pragma once
// The device's chosen windowed and full-screen settings: a plain record callers copy and compare whole.

#include "platform/d3d9/D3D9Types.h"

#include <cstdint>
#include <string_view>

struct GDX9AdapterRecord;
struct GDX9DeviceRecord;
struct GDX9FormatCombination;

struct GDX9DeviceSettings {
    // One half of the record; pointers lead into the enumeration's lists.
    struct Mode {
        const GDX9AdapterRecord* adapter = nullptr;
        const GDX9DeviceRecord* device = nullptr;
        const GDX9FormatCombination* combination = nullptr;
        // The combination's device type and back-buffer format, which the user's settings may replace.
        D3DDEVTYPE deviceType = 0;
        D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
        D3DDISPLAYMODE displayMode{};
        D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
        D3DMULTISAMPLE_TYPE multisampleType = 0;
        uint32_t multisampleQuality = 0;
        // 0 software, 1 mixed, 2 hardware, 3 pure hardware.
        uint32_t vertexProcessing = 0;
        uint32_t presentInterval = 0;
        bool lockableBackBuffer = false;
        bool pureDevice = false;
    };

    bool windowed = true;
    Mode windowedMode;
    bool multithreaded = false;
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    Mode fullscreenMode;

    Mode& current() { return windowed ? windowedMode : fullscreenMode; }
    const Mode& current() const { return windowed ? windowedMode : fullscreenMode; }

    // Applies a settings text of name=value pairs joined by ","; unknown names are skipped.
    void applyText(std::wstring_view text);
};

bool operator==(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);
bool operator==(const GDX9DeviceSettings::Mode& a, const GDX9DeviceSettings::Mode& b);
bool operator==(const GDX9DeviceSettings& a, const GDX9DeviceSettings& b);

// A format by its name in the pixel-format table; "NONE", "AUTO" and unknown names answer D3DFMT_UNKNOWN.
D3DFORMAT dx9FormatByName(std::string_view name);
