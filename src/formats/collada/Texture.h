#pragma once

// texture: the sampler or image it names and its texture-coordinate name.

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Texture : public ::ColladaElement {
public:
    std::string texture;
    std::string texcoord;
};

}  // namespace collada
