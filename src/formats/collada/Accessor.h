#pragma once

// accessor: how many tuples of how many floats, in which array.

#include <cstdint>
#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Accessor : public ::ColladaElement {
public:
    int32_t count = -1;
    std::string source;
    int32_t stride = 3;
};

}  // namespace collada
