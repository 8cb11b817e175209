#pragma once

// param: its "type".

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Param : public ::ColladaElement {
public:
    std::string type;
};

}  // namespace collada
