#include "base/GCodeTable.h"

#include <cwchar>

int32_t codeTableFind(const GCodeName* table, const wchar_t* name)
{
    if (table == nullptr || name == nullptr)
        return -1;
    for (const GCodeName* entry = table; entry->name != nullptr; ++entry) {
        if (std::wcscmp(entry->name, name) == 0)
            return entry->code;
    }
    return -1;
}

const wchar_t* codeTableLookup(const GCodeName* table, int32_t code)
{
    if (table == nullptr)
        return nullptr;
    for (const GCodeName* entry = table; entry->name != nullptr; ++entry) {
        if (entry->code == code)
            return entry->name;
    }
    return nullptr;
}
