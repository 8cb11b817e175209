#pragma once

#include "base/RTClassTable.h"

// The node classes of the grouping component, for the node factories.
RTClassTable groupingNodeClasses();
