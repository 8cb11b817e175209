#pragma once

// The plain method: the base's single pass under a type of its own.

#include "traversal/GRenderMethod.h"

class GRenderMethodDummy : public GRenderMethod {
    RT_DECLARE_TYPE(GRenderMethodDummy);

    GRenderMethodDummy() = default;
};
