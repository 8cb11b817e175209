#pragma once

#include "base/RTClassTable.h"

// The node classes of the spatial-structure component, for the node factories.
RTClassTable spatialNodeClasses();
