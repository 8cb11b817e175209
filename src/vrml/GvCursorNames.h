#pragma once

// The browser's cursor kinds by name: the navigation and sensor cursors a world may replace.

#include <cstdint>

// The kind of an exact, case-sensitive cursor name; -1 for a name not in the table.
int32_t cursorKindId(const wchar_t* name);
// The name of a cursor kind; null for an id not in the table.
const wchar_t* cursorKindName(int32_t id);
