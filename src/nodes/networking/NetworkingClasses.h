#pragma once

#include "base/RTClassTable.h"

// The node classes of the networking component, for the node factories.
RTClassTable networkingNodeClasses();
