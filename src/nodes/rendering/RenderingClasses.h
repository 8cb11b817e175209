#pragma once

#include "base/RTClassTable.h"

// The node classes of the rendering component, for the node factories.
RTClassTable renderingNodeClasses();
