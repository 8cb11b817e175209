#pragma once
// One adapter: its identifier, its accepted display modes (sorted) and its device types.

#include "device/dx9/GDX9DeviceRecord.h"
#include "device/dx9/GDX9EnumArray.h"
#include "platform/d3d9/D3D9Types.h"

#include <memory>

struct GDX9AdapterRecord {
    uint32_t adapterOrdinal = 0;
    D3DADAPTER_IDENTIFIER9 identifier{};
    GDX9EnumArray<D3DDISPLAYMODE> displayModes;
    GDX9EnumArray<std::unique_ptr<GDX9DeviceRecord>> devices;
};
