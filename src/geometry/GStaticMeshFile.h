#pragma once

// The compact binary mesh file of StaticMesh: the magic "QTM" 0x01, then tagged chunks (little-endian)
// until the end chunk (12) or the texture chunk (8). Counts are checked against the bytes left before
// anything is allocated, and every face and tuple index against the array it names before the shell is
// handed out.

#include <cstdint>

#include "base/GPoint.h"
#include "io/GStream.h"

class GvNodeHandle;

// Chunk tags.
namespace GStaticMeshTag {
constexpr uint8_t kTuples = 0;
constexpr uint8_t kPositions = 1;
constexpr uint8_t kNormals = 2;
constexpr uint8_t kColors = 3;
constexpr uint8_t kColorsRGBA = 4;
constexpr uint8_t kFaceNormals = 5;
constexpr uint8_t kFaceColorsRGBA = 6;
constexpr uint8_t kFaces = 7;
constexpr uint8_t kTexCoords = 8;
constexpr uint8_t kEnd = 12;
}  // namespace GStaticMeshTag

// A position coordinate as stored: a 16-bit value spanning +-1000 units.
float staticMeshCoordinate(int16_t stored);

// Reads a mesh file of length bytes from in. S_OK with the shell in shell; E_FAIL, with shell empty, for a
// wrong magic, a read error, a count past the end of the file, more than eight texture sets or an index
// past its array.
HRESULT readStaticMeshFile(GStream& in, int64_t length, GvNodeHandle& shell);
