#pragma once

// The builders of the four VRML primitives. Each returns a new indexed shell (held by the handle) whose
// tuples let one position carry several normals or texture coordinates: the seam of a cylinder or sphere,
// the rim between a cylinder's side and its caps, the corners of a box. Vertex order, tuples and faces
// are fixed, so a rebuilt primitive has exactly the same vertices and faces. Texture set 0 has two
// components; faces are counter-clockwise seen from outside.

#include <cstdint>

#include "vrml/GvNode.h"

class GShellI;

namespace GPrimitiveShells {

// Segment counts above these are lowered to them: a world sets the tessellation level, and the shell of
// one primitive must stay within the memory of one session.
inline constexpr int32_t kMaxSegments = 1024;
inline constexpr int32_t kMaxSphereColumns = 512;
inline constexpr int32_t kMaxSphereRows = 256;

// Part masks.
inline constexpr uint32_t kCylinderSide = 0x1;
inline constexpr uint32_t kCylinderTop = 0x2;
inline constexpr uint32_t kCylinderBottom = 0x4;
inline constexpr uint32_t kConeSide = 0x1;
inline constexpr uint32_t kConeBottom = 0x2;

// The sphere's columns and rows for a tessellation level: u = level - level / 4, v = u / 2.
struct SphereSegments {
    int32_t columns;
    int32_t rows;
};
SphereSegments sphereSegmentsFor(int32_t level);

// The shell as a GShellI.
GShellI& indexedShell(const GvNodeHandle& handle);

// Eight positions x fastest from the corner, 24 tuples (one per face corner) and six quads.
GvNodeHandle makeBoxShell(float x0, float y0, float z0, float dx, float dy, float dz);
// segments < 1 means 12; the side needs a non-zero radius and height.
GvNodeHandle makeCylinderShell(int32_t segments, uint32_t parts, float radius, float height);
GvNodeHandle makeConeShell(int32_t segments, uint32_t parts, float bottomRadius, float height);
// columns < 1 means 12, then rows < 1 means columns / 2 and at least 1. The normals are given, never
// recomputed.
GvNodeHandle makeSphereShell(int32_t columns, int32_t rows, float radius);

}  // namespace GPrimitiveShells
