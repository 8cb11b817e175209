#pragma once
// The handles of a loaded module and of its entry points, shaped after Win32.

#include <cstdint>

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using FARPROC = intptr_t (*)();
