#include "platform/win32/DynamicLibrary.h"

#include "platform/win32/CodePage.h"
#include "platform/wgl/Wgl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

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
constexpr const char* kOwnLibraries[] = {"libtelvora-physics.so"};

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

std::string loaderNameForLibrary(const std::string& name)
{
    if (name.empty())
        return {};
    std::string key = lowerAscii(name);
    // Paths and sonames keep their dots; only a bare name gets the Windows default extension.
    if (key.find('.') == std::string::npos && key.find('/') == std::string::npos)
        key += ".dll";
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
    if (std::strncmp(name, "wgl", 3) == 0 && isOpenGlLibrary(module))
        return reinterpret_cast<FARPROC>(wglExportedProcAddress(name));
    return reinterpret_cast<FARPROC>(dlsym(module, name));
}

bool FreeLibrary(HMODULE module)
{
    return module && dlclose(module) == 0;
}
