#pragma once

#include "base/RTClassTable.h"

// The node classes of the physics component, for the node factories.
RTClassTable physicsNodeClasses();
