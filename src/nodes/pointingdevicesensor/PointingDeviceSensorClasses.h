#pragma once

#include "base/RTClassTable.h"

// The node classes of the pointing device sensor component, for the node factories.
RTClassTable pointingDeviceSensorNodeClasses();
