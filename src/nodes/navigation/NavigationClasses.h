#pragma once

#include "base/RTClassTable.h"

// The node classes of the navigation component, for the node factories.
RTClassTable navigationNodeClasses();
