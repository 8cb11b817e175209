#pragma once

// vcount: the vertex count of each polygon.

#include "formats/collada/P.h"

namespace collada {

class VCount : public P {};

}  // namespace collada
