#pragma once
// Run-time library loading shaped after the Win32 calls, over dlopen/dlsym/dlclose. The system libraries
// the engine asks for by their Windows names are mapped onto their counterparts here: "glu32.dll" opens
// libGLU.so.1 and "opengl32.dll" opens Mesa's off-screen renderer, libOSMesa.so.8, whose wgl* names the
// WGL layer (platform/wgl) answers; "PhysXLoader.dll" opens the project's own engine library,
// libtelvora-physics.so, from the running program's folder only, as is the EXR reader, libtelvora-exr.so.
// Other ".dll" names have no counterpart and fail; any other name goes to the dynamic loader as it stands (a soname or a path). Built-in modules
// are answered by the platform layer itself, without the dynamic loader: "d3d9.dll" (platform/d3d9) and
// "quartz.dll", whose "AMGetErrorTextW" is the movie layer's (platform/dshow). Names compare ignoring the case of ASCII
// letters, and a name without an extension gets ".dll" as on Windows.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/win32/ModuleHandle.h"

// Null when the library cannot be opened. Each successful call must be matched by a FreeLibrary.
HMODULE LoadLibraryA(const char* name);
HMODULE LoadLibraryW(const wchar_t* name);
// Null when the library has no such symbol.
FARPROC GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);

// Test switch for the built-in modules ("d3d9.dll"): on the calling thread, withholds one entry point
// (GetProcAddress answers null) or, with symbol null, the whole module (LoadLibrary fails).
void setBuiltinModuleWithheld(const char* module, const char* symbol, bool withheld);

// The name the dynamic loader is given for a library name, or empty when there is none.
std::string loaderNameForLibrary(const std::string& name);

// Owns one loaded library and frees it when destroyed.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(const char* name) : module_(LoadLibraryA(name)) {}
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept
    {
        if (this != &other) {
            reset();
            module_ = std::exchange(other.module_, nullptr);
        }
        return *this;
    }
    ~DynamicLibrary() { reset(); }

    bool isLoaded() const { return module_ != nullptr; }
    HMODULE handle() const { return module_; }

    // The entry point converted to the caller's function type; null when missing or nothing is loaded.
    template <class Function>
    Function symbol(const char* name) const
    {
        // Through void (*)(), which converts to and from every function pointer type without a warning.
        using Generic = void (*)();
        return module_ ? reinterpret_cast<Function>(reinterpret_cast<Generic>(GetProcAddress(module_, name)))
                       : nullptr;
    }

    void reset()
    {
        if (module_)
            FreeLibrary(module_);
        module_ = nullptr;
    }

private:
    HMODULE module_ = nullptr;
};
