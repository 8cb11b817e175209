#pragma once

#include "base/RTClassTable.h"

// The node classes of the layering component, for the node factories.
RTClassTable layeringNodeClasses();
