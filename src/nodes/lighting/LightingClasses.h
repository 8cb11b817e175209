#pragma once

#include "base/RTClassTable.h"

// The node classes of the lighting component, for the node factories.
RTClassTable lightingNodeClasses();
