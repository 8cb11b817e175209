#pragma once

// The class tables of the whole engine: the hosts hand them to createEngineFactories, and a class that
// a world may name by type is linked into a program because a table here lists it.

#include "vrml/GvNodeFactory.h"

RTClassTables engineClassTables();
