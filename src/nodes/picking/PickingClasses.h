#pragma once

#include "base/RTClassTable.h"

// The node classes of the picking component, for the node factories.
RTClassTable pickingNodeClasses();
