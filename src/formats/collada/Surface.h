#pragma once

// surface: its format words and type.

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Surface : public ::ColladaElement {
public:
    std::string format;
    std::string formatHint;
    std::string surfaceType;
};

}  // namespace collada
