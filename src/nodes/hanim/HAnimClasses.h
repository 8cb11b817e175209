#pragma once

#include "base/RTClassTable.h"

// The node classes of the humanoid animation component, for the node factories.
RTClassTable hanimNodeClasses();
