#pragma once

#include "base/RTClassTable.h"

// The field classes, which the field factories and GvField::createByTypeName make by name.
RTClassTable vrmlClasses();
