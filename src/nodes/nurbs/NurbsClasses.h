#pragma once

#include "base/RTClassTable.h"

// The node classes of the NURBS component, for the node factories.
RTClassTable nurbsNodeClasses();
