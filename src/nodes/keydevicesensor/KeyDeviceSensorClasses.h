#pragma once

#include "base/RTClassTable.h"

// The node classes of the key device sensor component, for the node factories.
RTClassTable keyDeviceSensorNodeClasses();
