#pragma once
// Conversions between DirectDraw-style pixel-format descriptions (flags, bit count, channel masks) and
// Direct3D 9 formats.

#include "platform/d3d9/D3D9Types.h"
#include "platform/ddraw/DirectDraw.h"

// The format a description names; D3DFMT_UNKNOWN for one without a Direct3D 9 format.
D3DFORMAT pixelFormatToD3DFormat(const DDPIXELFORMAT& description);
// The description of format; all zero apart from dwSize for a format without one.
DDPIXELFORMAT d3dFormatToPixelFormat(D3DFORMAT format);
