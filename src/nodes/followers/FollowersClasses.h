#pragma once

#include "base/RTClassTable.h"

// The node classes of the followers component, for the node factories.
RTClassTable followersNodeClasses();
