#include "platform/com/ComCreate.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// A test's host classes for the calling thread; CoCreateInstance takes no argument to carry them.
thread_local const ComClassTable* tHostTable = nullptr;

struct BuiltinTables {
    std::mutex lock;
    std::vector<const ComClassTable*> tables;
};

BuiltinTables& builtinTables()
{
    static BuiltinTables tables;
    return tables;
}

std::vector<const ComClassTable*> tablesToSearch()
{
    std::vector<const ComClassTable*> result;
    if (tHostTable != nullptr)
        result.push_back(tHostTable);
    BuiltinTables& builtin = builtinTables();
    std::lock_guard<std::mutex> hold(builtin.lock);
    result.insert(result.end(), builtin.tables.begin(), builtin.tables.end());
    return result;
}

}  // namespace

void registerBuiltinClassTable(const ComClassTable* table)
{
    if (table == nullptr)
        return;
    BuiltinTables& builtin = builtinTables();
    std::lock_guard<std::mutex> hold(builtin.lock);
    if (std::find(builtin.tables.begin(), builtin.tables.end(), table) == builtin.tables.end())
        builtin.tables.push_back(table);
}

ComHostScope::ComHostScope(const ComClassTable* table) : previous_(tHostTable) { tHostTable = table; }

ComHostScope::~ComHostScope() { tHostTable = previous_; }

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    HRESULT result = REGDB_E_CLASSNOTREG;
    for (const ComClassTable* table : tablesToSearch()) {
        result = table->createInstance(clsid, outer, context, iid, object);
        if (result != REGDB_E_CLASSNOTREG)
            return result;
    }
    return result;
}

HRESULT CLSIDFromProgID(const wchar_t* progId, CLSID* clsid)
{
    if (clsid == nullptr)
        return E_INVALIDARG;
    for (const ComClassTable* table : tablesToSearch())
        if (table->classIdFromProgId(progId, clsid) == S_OK)
            return S_OK;
    *clsid = CLSID{};
    return REGDB_E_CLASSNOTREG;
}

void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(void* block) { std::free(block); }

wchar_t* coTaskCopyText(const wchar_t* text, size_t length)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    if (copy != nullptr && text != nullptr) {
        std::copy(text, text + length, copy);
        copy[length] = 0;
    }
    return copy;
}
