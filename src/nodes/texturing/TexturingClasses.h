#pragma once

#include "base/RTClassTable.h"

// The node classes of the texturing component, for the node factories.
RTClassTable texturingNodeClasses();
