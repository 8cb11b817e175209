#pragma once

// init_from: its text.

#include <cstdint>
#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class InitFrom : public ::ColladaElement {
public:
    std::string text;
};

}  // namespace collada
