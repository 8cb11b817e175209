#pragma once

// input: its semantic, source, and offset (-1 when absent).

#include <cstdint>
#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Input : public ::ColladaElement {
public:
    std::string semantic;
    std::string source;
    int32_t offset = -1;
};

}  // namespace collada
