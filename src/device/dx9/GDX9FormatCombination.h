#pragma once
// One usable adapter format, back-buffer format and windowed flag of a device type, with what works with it.

#include "device/dx9/GDX9EnumArray.h"
#include "platform/d3d9/D3D9Types.h"

#include <cstdint>

struct GDX9FormatCombination {
    // A depth-stencil format that cannot go with a multisample type.
    struct Conflict {
        D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
        D3DMULTISAMPLE_TYPE multisampleType = 0;
        bool operator==(const Conflict&) const = default;
    };

    uint32_t adapterOrdinal = 0;
    D3DDEVTYPE deviceType = 0;
    D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    bool windowed = false;
    GDX9EnumArray<D3DFORMAT> depthStencilFormats;
    GDX9EnumArray<D3DMULTISAMPLE_TYPE> multisampleTypes;
    // Quality levels of each multisample type, parallel to multisampleTypes.
    GDX9EnumArray<uint32_t> multisampleQualities;
    GDX9EnumArray<Conflict> conflicts;
    // 0 software, 1 mixed, 2 hardware, 3 pure hardware; the most capable first.
    GDX9EnumArray<uint32_t> vertexProcessingKinds;
    GDX9EnumArray<uint32_t> presentIntervals;
};
