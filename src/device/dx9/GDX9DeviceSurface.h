#pragma once
// The surface textureFromSurface takes on Direct3D 9: a Direct3D 9 surface, or a DirectDraw-style surface in
// system memory as movie frames come.

#include "platform/com/ComTypes.h"

struct GDeviceSurface {
    IUnknown* object = nullptr;
};
