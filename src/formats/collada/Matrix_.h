#pragma once

// matrix: 16 numbers, row by row.

#include "formats/collada/FloatArray.h"

namespace collada {

class Matrix_ : public FloatArray {};

}  // namespace collada
