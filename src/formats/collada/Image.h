#pragma once

// image: its "format".

#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Image : public ::ColladaElement {
public:
    std::string format;
};

}  // namespace collada
