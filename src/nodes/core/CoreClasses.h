#pragma once

#include "base/RTClassTable.h"

// The node classes of the core component, for the node factories.
RTClassTable coreNodeClasses();
