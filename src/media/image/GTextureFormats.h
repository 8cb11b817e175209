#pragma once
// The texture-format table lives with the Direct3D 9 layer, whose lock sizes and memory figure use it.

#include "platform/d3d9/GTextureFormats.h"
