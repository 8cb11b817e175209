#pragma once
// Copies a decoded movie frame out of a DirectDraw surface into an image buffer, for render states that
// cannot texture from the surface itself.

#include "platform/ddraw/DirectDraw.h"

class GImageBuffer;

// Locks surface and copies its pixels into image, rows bottom-up: 8-bit palette indices as format 4 with
// palette's 256 colours (when given); RGB of 8 and 16 bits scaled per channel into format 8; 24 bits as format 14
// (masks 0xFF0000, 0xFF00, 0xFF) or 8; 32 bits as 15 or 16 when streamDesc (else the surface) has those masks,
// otherwise scaled into 8. True when image holds the frame; any other answer leaves image as it was (another
// depth, a failed lock, a size past the image's allocation cap).
bool copySurfaceToImage(GImageBuffer& image, IDirectDrawSurface* surface, IDirectDrawPalette* palette,
                        const DDSURFACEDESC* streamDesc);
