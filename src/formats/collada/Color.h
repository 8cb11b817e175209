#pragma once

// color: its components.

#include "formats/collada/FloatArray.h"

namespace collada {

class Color : public FloatArray {};

}  // namespace collada
