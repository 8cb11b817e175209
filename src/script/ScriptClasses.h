#pragma once

#include "base/RTClassTable.h"

// The Script node, which the node factories make by name.
RTClassTable scriptClasses();
