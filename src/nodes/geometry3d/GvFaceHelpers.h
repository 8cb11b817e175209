#pragma once

// What the face, grid and surface builders share: index lists turned into the faces of an indexed shell,
// texture-coordinate nodes attached to a shell, and the per-frame occlusion and plane-side tests of their
// render hooks.

#include <cstdint>

#include "base/Array.h"

class GGeometryTraversal;
class GRenderTraversal;
class GReporter;
class GShell;
class GShellI;
class GvNode;
struct Plane;

// Turns VRML index lists into the count-prefixed faces of shell, whose positions are set: every corner
// becomes a (coordinate, normal, colour, texture) tuple, shared where all four agree. Short faces are
// dropped and coordinate indexes past the positions skipped, each with a warning. The normal array is
// sized to the largest normal index + 1. 0.
int32_t buildIndexedFaces(GShellI& shell, bool normalPerFace, bool colorPerFace, bool useColorIndex,
                          bool useNormalIndex, bool ccw, bool smooth, float creaseAngle,
                          const Array<int32_t>& coordIndex, const Array<int32_t>& colorIndex,
                          const Array<int32_t>& normalIndex, const Array<int32_t>& texCoordIndex,
                          GReporter* reporter);

// Attaches a texture-coordinate node (plain, generator or multi-texture; null clears set 0) to a plain
// shell. False when a TextureCoordinate has fewer points than the shell has vertices (the set is then not
// installed) or an entry cannot supply a set.
bool applyTexCoordNode(GShell* shell, GvNode* node);

// Attaches a generator node or a MultiTextureCoordinate to a shell, padding short coordinate lists with
// zeros after a warning. False, with nothing changed, for any other node.
bool applyTexCoordGenerator(GGeometryTraversal& traversal, GShell* shell, GvNode* node);

// True when occlusion culling is on, the shell has more vertices than the traversal's limit, and a GPU
// query finds its box hidden.
bool isShellOccluded(GShell& shell, GRenderTraversal& traversal);

// Whether the eye (in the current local coordinates) lies on the plane's negative (negativeSide) or positive
// side; points on the plane are on neither.
bool isEyeOnPlaneSide(GGeometryTraversal& traversal, bool negativeSide, const Plane& plane);

// Frees the array's storage unless it is borrowed, and empties it.
template <class T>
void releaseArray(Array<T>& array)
{
    array.clear();
}
