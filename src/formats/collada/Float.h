#pragma once

// float: its value; latitude and longitude keep 0.


#include "formats/collada/ColladaElement.h"

namespace collada {

class Float : public ::ColladaElement {
public:
    float value = 0.0f;
};

}  // namespace collada
