#pragma once

// The instance_ elements: the url they name.

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Instance : public ::ColladaElement {
public:
    std::string url;
};

}  // namespace collada
