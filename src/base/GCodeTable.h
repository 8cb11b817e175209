#pragma once

// Tables of (code, name) pairs, ended by an entry whose name is null. Names are compared exactly
// (case-sensitively); where two spellings are accepted a table lists both.

#include <cstdint>

struct GCodeName {
    int32_t code;
    const wchar_t* name;
};

// The code of the first entry named name; -1 when there is none (also for a null table or name).
int32_t codeTableFind(const GCodeName* table, const wchar_t* name);
// The name of the first entry with code; null when there is none.
const wchar_t* codeTableLookup(const GCodeName* table, int32_t code);
