// The cache file a URL maps to: whatever the URL holds, the path must lie inside the cache folder.
#include "FuzzSupport.h"

#include "base/GString.h"
#include "io/FileCache.h"
#include "platform/win32/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The cache folder for the whole run, inside the scratch folder.
const std::string& cacheFolder()
{
    static const std::string folder = [] {
        std::string path = fuzzsupport::scratchFolder() + "/cache/";
        fuzzsupport::check(FileCache::setCacheFolder(utf8ToStdWide(path).c_str()), "cache folder not taken", path);
        FileCache::setCachingEnabled(true);
        return path;
    }();
    return folder;
}

}  // namespace

int fuzzCachePath(const uint8_t* data, size_t size)
{
    const std::string& folder = cacheFolder();
    const std::wstring url = utf8ToStdWide(std::string_view(reinterpret_cast<const char*>(data), size));
    GString path;
    GString relative;
    if (!FileCache::cacheFileForUrl(url.c_str(), path, &relative))
        return 0;
    const std::string mapped = stdWideToUtf8(path.text());
    fuzzsupport::check(fuzzsupport::liesBelow(mapped, folder),
                       "mapped path leaves the cache folder:", mapped);
    fuzzsupport::check(fuzzsupport::liesBelow(folder + stdWideToUtf8(relative.text()), folder),
                       "relative name climbs out:", stdWideToUtf8(relative.text()));
    return 0;
}
