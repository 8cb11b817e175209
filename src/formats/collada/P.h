#pragma once

// p: the indices of the text.

#include <cstdint>
#include <vector>

#include "formats/collada/ColladaElement.h"

namespace collada {

class P : public ::ColladaElement {
public:
    std::vector<int32_t> values;
};

}  // namespace collada
