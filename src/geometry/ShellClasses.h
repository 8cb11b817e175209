#pragma once

#include "base/RTClassTable.h"

// The shell classes; a shell split into parts makes each part by its class name from this table. No
// factory takes them, so every entry's flags are 0.
RTClassTable shellClasses();
