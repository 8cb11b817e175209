#pragma once

#include "base/RTClassTable.h"

// The node classes of the time component, for the node factories.
RTClassTable timeNodeClasses();
