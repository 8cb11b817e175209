#pragma once
// Decoded pixels into a Direct3D 9 surface.

#include "platform/d3d9/D3D9.h"

class GImageBuffer;

// The image's pixels onto the surface: the whole surface when the image covers
// it (filtered when the sizes differ), else its top-left corner. Takes the
// system's grey, RGBA, BGRA, BGRX and grey-alpha layouts and the Direct3D
// formats (8-bit palettes with their colours). colorKey turns opaque black
// transparent. E_FAIL for other formats or pixels that do not fit their
// description.
HRESULT loadSurfaceFromImage(IDirect3DSurface9* surface, const GImageBuffer& image, bool colorKey);
