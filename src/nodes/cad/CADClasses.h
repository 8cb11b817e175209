#pragma once

#include "base/RTClassTable.h"

// The node classes of the CAD and part-structure component, for the node factories.
RTClassTable cadNodeClasses();
