#pragma once

// init_from: its text.

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class InitFrom : public ::ColladaElement {
public:
    std::string text;
};

}  // namespace collada
