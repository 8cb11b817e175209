#include "base/RTClassTable.h"

const RTClassEntry* rtFindClass(RTClassTable table, std::wstring_view name)
{
    for (const RTClassEntry& entry : table) {
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}
