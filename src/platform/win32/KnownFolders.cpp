#include "platform/win32/KnownFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Only absolute values count, as the XDG rules say.
std::string absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return withoutTrailingSlash(value);
    return {};
}

std::string tempFolder()
{
    std::string tmp = absoluteEnv("TMPDIR");
    return tmp.empty() ? std::string("/tmp") : tmp;
}

std::string homeFolder()
{
    std::string home = absoluteEnv("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return withoutTrailingSlash(pw->pw_dir);
    return {};
}

std::string underHome(const char* xdgName, const char* fallback)
{
    std::string dir = absoluteEnv(xdgName);
    if (!dir.empty())
        return dir;
    std::string home = homeFolder();
    if (home.empty())
        return tempFolder();
    return home + fallback;
}

}

std::string knownFolderPath(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::LocalAppData:
    case KnownFolder::LocalAppDataLow:
        return underHome("XDG_DATA_HOME", "/.local/share");
    case KnownFolder::RoamingAppData:
        return underHome("XDG_CONFIG_HOME", "/.config");
    case KnownFolder::Temp:
        return tempFolder();
    case KnownFolder::Profile: {
        std::string home = homeFolder();
        return home.empty() ? tempFolder() : home;
    }
    }
    return tempFolder();
}
