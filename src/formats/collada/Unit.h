#pragma once

// unit: metres per unit.


#include "formats/collada/ColladaElement.h"

namespace collada {

class Unit : public ::ColladaElement {
public:
    double meter = 1.0;
};

}  // namespace collada
