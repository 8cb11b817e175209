#pragma once

#include "base/RTClassTable.h"

// The node classes of the environment component, for the node factories.
RTClassTable environmentNodeClasses();
