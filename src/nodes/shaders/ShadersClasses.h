#pragma once

#include "base/RTClassTable.h"

// The node classes of the shaders component, for the node factories.
RTClassTable shadersNodeClasses();
