#pragma once

// What the face, grid and surface builders share: index lists turned into the faces of an indexed shell,
// texture-coordinate nodes attached to a shell, and the per-frame occlusion and plane-side tests of their
// render hooks.

#include <atomic>
#include <cstdint>
#include <limits>

#include "base/Array.h"

class GGeometryTraversal;
class GRenderTraversal;
class GReporter;
class GShell;
class GShellI;
class GTexCoordGen;
class GvNode;
struct Plane;

// Small steps the builders share.
namespace gvface {
// The node a value stands for (a PROTO instance's first node); null stays null.
GvNode* resolved(GvNode* node);
// Generator nodes are known by the generator part they carry, not by class.
GTexCoordGen* generatorOf(GvNode* node);
// Texture-coordinate set of shell made by generator instead of an array.
void setGenerated(GShell& shell, int32_t set, GTexCoordGen* generator);
// Set 0 of shell mapped from its box (required entries for an indexed shell), the only set.
void setDefaultMapping(GShell& shell, int32_t required);
}  // namespace gvface

// How one attribute of a face corner takes its index: from list (at the corner's list position, or at the
// face number with byFace) when the entry is not negative and below limit, else the default: the face
// number with defaultFace, the coordinate index otherwise.
struct GvCornerBinding {
    const Array<int32_t>* list = nullptr;
    bool byFace = false;
    bool defaultFace = false;
    int32_t limit = std::numeric_limits<int32_t>::max();

    int32_t indexFor(int32_t position, int32_t face, int32_t coordinate) const;
};

// The largest index of each tuple component that a build used, -1 for none.
struct GvTupleMaxima {
    int32_t coordinate = -1;
    int32_t normal = -1;
    int32_t color = -1;
    int32_t texCoord = -1;
};

// The face walk shared by the builders of indexed shells: every coordIndex entry below the shell's position
// count becomes a tuple (a corner normal from cornerNormals wins when it is not negative); faces end at a
// negative entry; short faces and out-of-range coordinates are reported (when warnings are on) and
// dropped. Installs the tuples and faces and sizes the normal array to the largest normal index + 1. When
// stop is set during the walk (it is looked at every kGvStopCheckCorners corners) the shell gets no faces.
constexpr int32_t kGvStopCheckCorners = 4096;
GvTupleMaxima buildTupleFaces(GShellI& shell, const Array<int32_t>& coordIndex, const GvCornerBinding& normals,
                              const GvCornerBinding& colors, const GvCornerBinding& texCoords,
                              const Array<int32_t>* cornerNormals, GReporter* reporter,
                              const std::atomic<bool>* stop = nullptr);

// Turns VRML index lists into the count-prefixed faces of shell, whose positions are set: every corner
// becomes a (coordinate, normal, colour, texture) tuple, shared where all four agree. Short faces are
// dropped and coordinate indexes past the positions skipped, each with a warning. The normal array is
// sized to the largest normal index + 1. A stop request seen on the way leaves the shell without faces. 0.
int32_t buildIndexedFaces(GShellI& shell, bool normalPerFace, bool colorPerFace, bool useColorIndex,
                          bool useNormalIndex, bool ccw, bool smooth, float creaseAngle,
                          const Array<int32_t>& coordIndex, const Array<int32_t>& colorIndex,
                          const Array<int32_t>& normalIndex, const Array<int32_t>& texCoordIndex,
                          GReporter* reporter, const std::atomic<bool>* stop = nullptr);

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
