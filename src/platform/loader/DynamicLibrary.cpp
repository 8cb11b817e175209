#include "platform/loader/DynamicLibrary.h"

#include "platform/d3d9/D3D9.h"
#include "platform/dshow/DirectShowClasses.h"
#include "platform/dsound/DSound.h"
#include "platform/win32/CodePage.h"
#include "platform/wgl/Wgl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <iterator>

namespace {

struct LibraryMapping {
    const char* windowsName;
    const char* loaderName;
};

constexpr LibraryMapping kMappings[] = {
    {"glu32.dll", "libGLU.so.1"},
    {"opengl32.dll", "libOSMesa.so.8"},
    {"physxloader.dll", "libtelvora-physics.so"},
};

// The project's own libraries, opened only from the folder of the running program.
constexpr const char* kOwnLibraries[] = {"libtelvora-physics.so", "libtelvora-exr.so"};

bool isOwnLibrary(const std::string& loaderName)
{
    for (const char* own : kOwnLibraries) {
        if (loaderName == own)
            return true;
    }
    return false;
}

std::string besideProgram(const std::string& name)
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    std::string folder(path, static_cast<size_t>(length));
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1) + name;
}

struct BuiltinSymbol {
    const char* name;
    FARPROC address;
};

// A module the platform layer answers itself; its handle is the entry's address.
struct BuiltinModule {
    const char* name;
    const BuiltinSymbol* symbols;
    size_t count;
};

template <class Function>
FARPROC procOf(Function function)
{
    using Generic = void (*)();
    return reinterpret_cast<FARPROC>(reinterpret_cast<Generic>(function));
}

const BuiltinSymbol kD3d9Symbols[] = {
    {"Direct3DCreate9", procOf(&Direct3DCreate9)},
    {"Direct3DCreate9Ex", procOf(&Direct3DCreate9Ex)},
};

const BuiltinSymbol kQuartzSymbols[] = {
    {"AMGetErrorTextW", procOf(&AMGetErrorTextW)},
};

const BuiltinSymbol kDsoundSymbols[] = {
    {"DirectSoundCreate8", procOf(&DirectSoundCreate8)},
};

const BuiltinModule kBuiltinModules[] = {
    {"d3d9.dll", kD3d9Symbols, std::size(kD3d9Symbols)},
    {"dsound.dll", kDsoundSymbols, std::size(kDsoundSymbols)},
    {"quartz.dll", kQuartzSymbols, std::size(kQuartzSymbols)},
};

// "module" or "module!symbol" entries withheld on this thread: a test's switch, which the entry points
// (named by callers far above) cannot take as an argument.
thread_local std::set<std::string> t_withheld;

const BuiltinModule* builtinModule(HMODULE module)
{
    for (const BuiltinModule& entry : kBuiltinModules) {
        if (reinterpret_cast<const void*>(&entry) == static_cast<const void*>(module))
            return &entry;
    }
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

void setBuiltinModuleWithheld(const char* module, const char* symbol, bool withheld)
{
    const std::string key = lowerAscii(module) + (symbol ? std::string("!") + symbol : std::string());
    if (withheld)
        t_withheld.insert(key);
    else
        t_withheld.erase(key);
}

HMODULE LoadLibraryA(const char* name)
{
    if (!name)
        return nullptr;
    const std::string key = libraryKey(name);
    for (const BuiltinModule& entry : kBuiltinModules) {
        if (key == entry.name) {
            if (t_withheld.count(key))
                return nullptr;
            return reinterpret_cast<HMODULE>(const_cast<BuiltinModule*>(&entry));
        }
    }
    const std::string loaderName = loaderNameForLibrary(name);
    if (loaderName.empty())
        return nullptr;
    // The renderer stays mapped, as unloading it with its code generator is not safe, and so does GLU, which
    // every session's render state opens: each would load it and its GL dispatch libraries again.
    const int keep = loaderName == kOpenGlLibrary || loaderName == kGluLibrary ? RTLD_NODELETE : 0;
    if (isOwnLibrary(loaderName)) {
        const std::string path = besideProgram(loaderName);
        return path.empty() ? nullptr : static_cast<HMODULE>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    }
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
        if (t_withheld.count(std::string(builtin->name) + "!" + name))
            return nullptr;
        for (size_t i = 0; i < builtin->count; ++i) {
            if (std::strcmp(builtin->symbols[i].name, name) == 0)
                return builtin->symbols[i].address;
        }
        return nullptr;
    }
    if (std::strncmp(name, "wgl", 3) == 0 && isOpenGlLibrary(module))
        return reinterpret_cast<FARPROC>(wglExportedProcAddress(name));
    return reinterpret_cast<FARPROC>(dlsym(module, name));
}

bool FreeLibrary(HMODULE module)
{
    if (builtinModule(module))
        return true;
    return module && dlclose(module) == 0;
}
