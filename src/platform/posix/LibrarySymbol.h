#pragma once
// An entry point of a library opened at run time, as the function type it is declared with.

#include <dlfcn.h>

// Points function at library's entry of that name (null when it has none); false when it has none.
template <class Function>
bool bindLibrarySymbol(void* library, const char* name, Function& function)
{
    void* const symbol = dlsym(library, name);
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(symbol));
    return symbol != nullptr;
}
