#pragma once

// The scene formats of the engine: one table from file type to reader (the classic encoding, X3D XML,
// binary X3D, COLLADA, OBJ and STL, and the known formats without a reader, each with its message). The
// program installs it once at start-up; scene-graph code reaches it through GvSceneFormats.

#include <cstdint>

// The code the readers answer while their formats are not built in.
constexpr int32_t kGvFormatNotAvailable = -3;

// Installs the table (idempotent).
void installSceneFormats();
