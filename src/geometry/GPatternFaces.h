#pragma once

// Face lists of the fixed patterns that meshes, polylines and point sets stand for. Each builder replaces
// the contents of its out list and answers the number of integers written.

#include <cstdint>

#include "base/Array.h"

// The cells of a grid of rows x columns vertices (vertex (r, c) is r x columns + c), row by row, columns
// fastest: with quads the face 4, a, a + columns, a + columns + 1, a + 1 per cell, else the two triangles
// 3, a, a + columns, a + 1 and 3, a + 1, a + columns, a + columns + 1. Nothing for fewer than 2 rows or
// columns, or a grid whose list would not fit in 32-bit counts.
int32_t makeGridFaces(int32_t rows, int32_t columns, bool quads, Array<int32_t>& out);
// n / 4 quads 4, 4k, 4k + 1, 4k + 2, 4k + 3.
int32_t makeQuadFaces(int32_t n, Array<int32_t>& out);
// Each face or hole of k >= 2 indexes becomes the k - 1 segments 2, v_i, v_i+1; one of a single index
// becomes 1, v0; an empty face gives nothing.
int32_t facesToSegments(const Array<int32_t>& faces, Array<int32_t>& out);
