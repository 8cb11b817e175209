#pragma once

// skin: the geometry it deforms.

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Skin : public ::ColladaElement {
public:
    std::string source;
};

}  // namespace collada
