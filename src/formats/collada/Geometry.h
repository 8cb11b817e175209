#pragma once

// A primitive (lines, linestrips, polygons, polylist, triangles, trifans, tristrips): its count and material symbol.

#include <cstdint>
#include <string>

#include "formats/collada/ColladaElement.h"

namespace collada {

class Geometry : public ::ColladaElement {
public:
    int32_t count = 0;
    std::string material;
};

}  // namespace collada
