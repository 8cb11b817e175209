#pragma once

// The plain face list of an index list and the cyclic texture-coordinate list that face builders share.

#include <cstdint>

#include "base/Array.h"

class GReporter;
class GvTextureCoordinate;

// The plain face list: count-prefixed faces, a repeated first index within a face dropped, short faces
// and out-of-range indexes reported and left out. The largest index used.
int32_t plainFaces(const Array<int32_t>& coordIndex, int32_t coordCount, Array<int32_t>& faces, GReporter* reporter);

// The node's points as (s, t, 0), the whole list repeated until there are at least required of them.
PointArray repeatedTexCoords(const GvTextureCoordinate& node, int32_t required);
// The node's points as (s, t, 0), zero-padded to required.
PointArray paddedTexCoords(const GvTextureCoordinate& node, int32_t required);
