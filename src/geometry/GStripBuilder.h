#pragma once

// Triangle strips from a face list: groups opened by -12 (v0, v1, then face index and vertex for each
// further triangle), the list ended by -1.

#include <cstdint>

#include "base/Array.h"

// Replaces strips by the strip list of the faces. 0.
int32_t buildTriangleStrips(int32_t faceListLength, const int32_t* faceList, Array<int32_t>& strips);
