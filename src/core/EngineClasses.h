#pragma once

// The class tables of the whole engine: the hosts hand them to createEngineFactories, and a class that
// a world may name by type is linked into a program because a table here lists it.

#include "vrml/GvNodeFactory.h"

RTClassTables engineClassTables();

// Builds what the program interns for itself (every class's field table, the script member names), then
// seals the process's atom table, so that its look-ups take no lock. The service calls it once at start.
void completeProcessVocabulary(RTClassTables tables);
void sealProcessVocabulary(RTClassTables tables);
