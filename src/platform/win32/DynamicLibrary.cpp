#include "platform/win32/DynamicLibrary.h"

#include "platform/dshow/DirectShowClasses.h"
#include "platform/win32/CodePage.h"
#include "platform/wgl/Wgl.h"

#include <dlfcn.h>

#include <cstring>
#include <iterator>

namespace {

struct LibraryMapping {
    const char* windowsName;
    const char* loaderName;
};

constexpr LibraryMapping kMappings[] = {
    {"glu32.dll", "libGLU.so.1"},
    {"opengl32.dll", "libOSMesa.so.8"},
};

struct EntryPoint {
    const char* name;
    FARPROC address;
};

struct BuiltinModule {
    const char* windowsName;
    const EntryPoint* entryPoints;
    size_t count;
};

template <class Function>
FARPROC entryPoint(Function function)
{
    using Generic = void (*)();
    return reinterpret_cast<FARPROC>(reinterpret_cast<Generic>(function));
}

const EntryPoint kQuartzEntryPoints[] = {
    {"AMGetErrorTextW", entryPoint(&AMGetErrorTextW)},
};

// Modules the engine provides itself: their handles are the table's entries.
const BuiltinModule kBuiltinModules[] = {
    {"quartz.dll", kQuartzEntryPoints, std::size(kQuartzEntryPoints)},
};

const BuiltinModule* builtinModule(HMODULE module)
{
    for (const BuiltinModule& builtin : kBuiltinModules)
        if (reinterpret_cast<const void*>(&builtin) == static_cast<const void*>(module))
            return &builtin;
    return nullptr;
}

constexpr const char* kOpenGlLibrary = "libOSMesa.so.8";
constexpr const char* kGluLibrary = "libGLU.so.1";

// Whether module is the library that stands for "opengl32.dll", whose wgl* names the WGL layer answers.
bool isOpenGlLibrary(HMODULE module)
{
    void* opened = dlopen(kOpenGlLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (!opened)
        return false;
    const bool same = opened == static_cast<void*>(module);
    dlclose(opened);
    return same;
}

std::string lowerAscii(const std::string& text)
{
    std::string result = text;
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return result;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

namespace {

// The key a name is looked up by: lower case, ".dll" added to a bare name.
std::string libraryKey(const std::string& name)
{
    std::string key = lowerAscii(name);
    // Paths and sonames keep their dots; only a bare name gets the Windows default extension.
    if (key.find('.') == std::string::npos && key.find('/') == std::string::npos)
        key += ".dll";
    return key;
}

}  // namespace

std::string loaderNameForLibrary(const std::string& name)
{
    if (name.empty())
        return {};
    const std::string key = libraryKey(name);
    for (const LibraryMapping& mapping : kMappings) {
        if (key == mapping.windowsName)
            return mapping.loaderName;
    }
    if (endsWith(key, ".dll"))
        return {};
    return name;
}

HMODULE LoadLibraryA(const char* name)
{
    if (!name)
        return nullptr;
    const std::string key = libraryKey(name);
    for (const BuiltinModule& builtin : kBuiltinModules)
        if (key == builtin.windowsName)
            return reinterpret_cast<HMODULE>(const_cast<BuiltinModule*>(&builtin));
    const std::string loaderName = loaderNameForLibrary(name);
    if (loaderName.empty())
        return nullptr;
    // The renderer stays mapped, as unloading it with its code generator is not safe, and so does GLU, which
    // every session's render state opens: each would load it and its GL dispatch libraries again.
    const int keep = loaderName == kOpenGlLibrary || loaderName == kGluLibrary ? RTLD_NODELETE : 0;
    return static_cast<HMODULE>(dlopen(loaderName.c_str(), RTLD_NOW | RTLD_LOCAL | keep));
}

HMODULE LoadLibraryW(const wchar_t* name)
{
    if (!name)
        return nullptr;
    return LoadLibraryA(stdWideToUtf8(name).c_str());
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    if (!module || !name)
        return nullptr;
    if (const BuiltinModule* builtin = builtinModule(module)) {
        for (size_t i = 0; i < builtin->count; ++i)
            if (std::strcmp(builtin->entryPoints[i].name, name) == 0)
                return builtin->entryPoints[i].address;
        return nullptr;
    }
    if (std::strncmp(name, "wgl", 3) == 0 && isOpenGlLibrary(module))
        return reinterpret_cast<FARPROC>(wglExportedProcAddress(name));
    return reinterpret_cast<FARPROC>(dlsym(module, name));
}

bool FreeLibrary(HMODULE module)
{
    if (builtinModule(module) != nullptr)
        return true;
    return module && dlclose(module) == 0;
}
