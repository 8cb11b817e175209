#pragma once
// The movie layer's classes in a class table of its own, which CoCreateInstance consults after a host's.
// The container source answers under the ids of the outside sources the movie player asks for, the decoder
// under the ffdshow ids; splitters, the named decoders, NetShow and the DVD graph builder are not offered.

#include "platform/com/ComClassTable.h"

// Fills the table once and registers it with CoCreateInstance; later calls only return it.
const ComClassTable& installDirectShowClasses();

// The text of a movie layer result code into at most count units (terminator included); the units written
// without the terminator, 0 for a code without text. Shaped after AMGetErrorTextW.
uint32_t AMGetErrorTextW(HRESULT hr, wchar_t* text, uint32_t count);
