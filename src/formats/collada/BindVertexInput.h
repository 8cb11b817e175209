#pragma once

// bind_vertex_input: which input a texture coordinate name stands for.

#include <cstdint>
#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class BindVertexInput : public ::ColladaElement {
public:
    std::string semantic;
    std::string inputSemantic;
    int32_t inputSet = 0;
};

}  // namespace collada
