#pragma once

#include "base/RTClassTable.h"

// The node classes of the sound component, for the node factories.
RTClassTable soundNodeClasses();
