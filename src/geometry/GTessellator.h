#pragma once

// Triangulation of concave faces and faces with holes by the GLU polygon tessellator, loaded at run time.
// Without it nothing is tessellated and the outputs stay empty.

#include <cstdint>

#include "base/Array.h"

class GShell;

class GTessellator {
public:
    // Loads the library once; whether tessellation is available.
    static bool gluLoad();

    // Appends the triangles of faces (as 3-count faces) and, when faceMap is given, the outer face of each
    // triangle. A vertex is points[remap[index]] with a remap table, else points[index]. Vertices made
    // where contours cross are appended to the shell when one is given, else to points. -1.
    static int32_t tessellateFacesGuarded(const Array<int32_t>& faces, PointArray& points, const int32_t* remap,
                                          Array<int32_t>& triangles, Array<int32_t>* faceMap, GShell* shell);
};
