#pragma once

// Fills for the geometry kernel's index arrays (whose storage is 16-byte aligned).

#include <cstdint>

#include "base/Array.h"

// array := n copies of value; a count below 0 empties it.
void fillIntArray(Array<int32_t>& array, int32_t n, int32_t value);
