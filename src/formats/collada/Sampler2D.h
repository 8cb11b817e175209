#pragma once

// sampler2D: its source and wrap and filter words.

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Sampler2D : public ::ColladaElement {
public:
    std::string source;
    std::string wrapS;
    std::string wrapT;
    std::string minFilter;
    std::string magFilter;
    std::string mipFilter;
};

}  // namespace collada
