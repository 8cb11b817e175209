#pragma once

// The in-place updates that face, grid, polygon and triangle sets share when their color, normal or
// texCoord node changes: the new values go into the built shell, or, when they no longer fit it, the shell
// is dropped so that the next use rebuilds it with the build's warnings. Each update answers 1 without a
// built shell or when the shell took the values, 0 when the shell was dropped or there was nothing to take.

#include <cstdint>
#include <functional>

#include "base/Array.h"
#include "base/GPoint.h"

class GShell;
class GvGeometryNode;

// How a node takes an update.
struct GvShellUpdate {
    // The built shell cannot take the values (too few, another layout): dropped for a rebuild.
    bool rebuild = false;
    // The node's box and faces stay: it is marked for redraw instead of invalidated.
    bool redrawOnly = false;
};

// The values of a Color or ColorRGBA node; rgb and rgba both null for none. With perFace they are the
// colours of the shell's faces, through faceIndex when that is given and not empty.
struct GvColorValues {
    const Point3<float>* rgb = nullptr;
    const Point4<float>* rgba = nullptr;
    int32_t count = 0;
    bool perFace = false;
    const Array<int32_t>* faceIndex = nullptr;
};

// The vectors of a Normal node; null data for none (then nothing is taken).
struct GvNormalValues {
    const Point3<float>* data = nullptr;
    int32_t count = 0;
    bool normalise = true;
};

namespace gvupdate {

// The colours replace every colour array of the shell (none clears them).
int32_t updateColors(GvGeometryNode& node, const GvShellUpdate& how, const GvColorValues& colors);
// The normals replace the shell's once its pending recomputation is done.
int32_t updateNormals(GvGeometryNode& node, const GvShellUpdate& how, const GvNormalValues& normals);
// install puts the texture coordinates into the shell; false when they do not fit (the shell is dropped).
int32_t updateTexCoords(GvGeometryNode& node, const GvShellUpdate& how, const std::function<bool(GShell&)>& install);

}  // namespace gvupdate
