#pragma once

// ref: its text.

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Ref : public ::ColladaElement {
public:
    std::string text;
};

}  // namespace collada
