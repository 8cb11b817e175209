#pragma once

#include "base/RTClassTable.h"

// The node classes of the interpolation component, for the node factories.
RTClassTable interpolationNodeClasses();
