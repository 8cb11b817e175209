#pragma once

#include "base/RTClassTable.h"

// The node classes of the Geometry2D component, for the node factories.
RTClassTable geometry2DNodeClasses();
