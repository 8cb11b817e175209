#pragma once

#include "base/RTClassTable.h"

// The node classes of the Geometry3D component, for the node factories.
RTClassTable geometry3DNodeClasses();
