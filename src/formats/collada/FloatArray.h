#pragma once

// float_array, lookat, rotate, scale and translate: the numbers of the text.

#include <cstdint>
#include <vector>

#include "formats/collada/ColladaElement.h"

namespace collada {

class FloatArray : public ::ColladaElement {
public:
    int32_t count = 0;
    std::vector<float> values;
};

}  // namespace collada
