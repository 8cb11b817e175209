#pragma once
// One device type of an adapter, its capabilities and its format combinations.

#include "device/dx9/GDX9EnumArray.h"
#include "device/dx9/GDX9FormatCombination.h"
#include "platform/d3d9/D3D9Types.h"

#include <memory>

struct GDX9DeviceRecord {
    uint32_t adapterOrdinal = 0;
    D3DDEVTYPE deviceType = 0;
    D3DCAPS9 caps{};
    GDX9EnumArray<std::unique_ptr<GDX9FormatCombination>> combinations;
};
