#pragma once

// instance_material: the symbol a primitive names and the material it stands for.

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class InstanceMaterial : public ::ColladaElement {
public:
    std::string symbol;
    std::string target;
};

}  // namespace collada
