#pragma once

#include "base/RTClassTable.h"

// The node classes of the geometry component, for the node factories.
RTClassTable geometryNodeClasses();
