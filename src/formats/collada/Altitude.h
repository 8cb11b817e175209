#pragma once

// altitude: its "mode".

#include <string>

#include "formats/collada/Float.h"

namespace collada {

class Altitude : public Float {
public:
    std::string mode;
};

}  // namespace collada
