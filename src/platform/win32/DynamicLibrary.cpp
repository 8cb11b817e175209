#include "platform/win32/DynamicLibrary.h"

#include "platform/win32/CodePage.h"

#include <dlfcn.h>

namespace {

struct LibraryMapping {
    const char* windowsName;
    const char* loaderName;
};

constexpr LibraryMapping kMappings[] = {
    {"glu32.dll", "libGLU.so.1"},
    {"opengl32.dll", "libGL.so.1"},
};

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
    return static_cast<HMODULE>(dlopen(loaderName.c_str(), RTLD_NOW | RTLD_LOCAL));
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
    return reinterpret_cast<FARPROC>(dlsym(module, name));
}

bool FreeLibrary(HMODULE module)
{
    return module && dlclose(module) == 0;
}
