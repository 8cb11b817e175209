#pragma once
// Object creation shaped after CoCreateInstance: the class table of the host program first (set for the
// calling thread by ComHostScope), then the tables of classes the engine provides itself, which their
// owners register once at start-up and never change. Also the task allocator of COM.

#include <cstddef>

#include "platform/com/ComClassTable.h"

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object);
// The class id of a program id through the same tables.
HRESULT CLSIDFromProgID(const wchar_t* progId, CLSID* clsid);

// Adds a table of built-in classes; the table must live as long as the process. Adding one twice is harmless.
void registerBuiltinClassTable(const ComClassTable* table);

// While alive, CoCreateInstance on this thread looks in table (may be null) before the built-in tables.
class ComHostScope {
public:
    explicit ComHostScope(const ComClassTable* table);
    ~ComHostScope();
    ComHostScope(const ComHostScope&) = delete;
    ComHostScope& operator=(const ComHostScope&) = delete;

private:
    const ComClassTable* previous_;
};

void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);
// A CoTaskMemAlloc'd copy of text with its terminator, or null.
wchar_t* coTaskCopyText(const wchar_t* text, size_t length);
