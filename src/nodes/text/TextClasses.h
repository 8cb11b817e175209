#pragma once

// The class table of the text nodes (Text, FontStyle).

#include "base/RTClassTable.h"

RTClassTable textNodeClasses();
