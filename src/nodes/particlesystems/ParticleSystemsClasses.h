#pragma once

#include "base/RTClassTable.h"

// The node classes of the ParticleSystems component, for the node factories.
RTClassTable particleSystemsNodeClasses();
