#pragma once

#include "base/RTClassTable.h"

// The node classes of the shape component, for the node factories.
RTClassTable shapeNodeClasses();
