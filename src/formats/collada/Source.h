#pragma once

// source: its text (the surface name inside a sampler2D).

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Source : public ::ColladaElement {
public:
    std::string text;
};

}  // namespace collada
