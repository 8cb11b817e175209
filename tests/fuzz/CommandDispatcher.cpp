// One whole message of the page (length, JSON, payload) through a connection's command dispatcher, with a
// cache folder of its own. The connection has no socket and no session, so what runs is the dispatcher
// itself: the message decoding, the announced sizes, the stored files and the shared-session ids. Files
// the message stores must stay inside the cache folder.
#include "FuzzSupport.h"

#include "base/GString.h"
#include "io/FileCache.h"
#include "platform/win32/CodePage.h"
#include "server/HandlerList.h"
#include "server/ServiceSettings.h"
#include "server/WebSocketRequestHandler.h"

#include <Poco/Exception.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The target's own folder; the cache folder lies inside it.
const std::string& ownFolder()
{
    static const std::string folder = fuzzsupport::scratchFolder() + "/dispatcher";
    return folder;
}

// Taken again whenever another target of the same process moved the (process-wide) cache folder.
const std::string& cacheFolder()
{
    static const std::string folder = ownFolder() + "/cache/";
    if (stdWideToUtf8(FileCache::cacheFolder().text()) != folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        fuzzsupport::check(FileCache::setCacheFolder(utf8ToStdWide(folder).c_str()), "cache folder not taken",
                           folder);
        FileCache::setCachingEnabled(true);
    }
    return folder;
}

// Nothing may appear beside the cache folder; its contents go before the next input.
void checkAndEmptyScratch(const std::string& cache)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ownFolder(), error)) {
        const std::string name = entry.path().filename().string();
        fuzzsupport::check(name == "cache", "a stored file left the cache folder:", entry.path().string());
    }
    for (const auto& entry : std::filesystem::directory_iterator(cache, error))
        std::filesystem::remove_all(entry.path(), error);
}

}  // namespace

int fuzzCommandDispatcher(const uint8_t* data, size_t size)
{
    const std::string& cache = cacheFolder();
    static HandlerList handlers;
    ServiceSettings settings;
    // Announcements up to a megabyte keep the runs fast; the limit's own check is the same at any value.
    settings.commandSizeLimit = 1 << 20;
    settings.cacheBase = cache;
    {
        WebSocketRequestHandler handler(handlers, settings);
        try {
            handler.dispatchCommand(data, size);
        } catch (const Poco::Exception&) {
            // The connection would end here: an allowed answer to a bad message.
        }
    }
    checkAndEmptyScratch(cache);
    return 0;
}
