#pragma once

#include "base/RTClassTable.h"

// The node classes of the event utilities component, for the node factories.
RTClassTable eventUtilitiesNodeClasses();
