// One whole message of the page (length, JSON, payload) through a connection's command dispatcher, with a
// cache folder of its own, then one pass of the session's frame loop. The connection has no socket; its
// session has an engine with a small world loaded once (named nodes, sensors under the pointer, an Inline
// that asks for a file), so every command reaches the session: the stored files and the loads they finish,
// the size and mouse input the pass takes, node events read and written, shared-session ids, the answers.
// Files the message stores must stay inside the cache folder; no message may end the connection.
#include "FuzzSupport.h"

#include "base/GString.h"
#include "io/FileCache.h"
#include "platform/win32/CodePage.h"
#include "server/CommandMessage.h"
#include "server/HandlerList.h"
#include "server/Q_QWTelvora.h"
#include "server/ServiceSettings.h"
#include "server/WebSocketRequestHandler.h"

#include <Poco/Exception.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kWorldUrl = "http://fuzz.test/world.wrl";
constexpr const char* kWorld = "#VRML V2.0 utf8\n"
                               "DEF View Viewpoint { position 0 0 6 }\n"
                               "DEF T Transform { children [\n"
                               "  DEF Touch TouchSensor { }\n"
                               "  DEF Drag PlaneSensor { }\n"
                               "  Shape { appearance Appearance { material DEF M Material { } } geometry Box { } }\n"
                               "] }\n"
                               "DEF Part Inline { url \"part.wrl\" }\n"
                               "DEF Clock TimeSensor { loop TRUE cycleInterval 2 }\n"
                               "DEF Mover PositionInterpolator { key [ 0 1 ] keyValue [ 0 0 0 1 0 0 ] }\n"
                               "ROUTE Clock.fraction_changed TO Mover.set_fraction\n"
                               "ROUTE Mover.value_changed TO T.set_translation\n"
                               "ROUTE Drag.translation_changed TO T.set_translation\n";
// A frame side beyond this is left out: the session takes any size, and a frame that large takes seconds.
constexpr int32_t kLargestSide = 1024;

// The target's own folder; the cache folder lies inside it.
const std::string& ownFolder()
{
    static const std::string folder = fuzzsupport::scratchFolder() + "/dispatcher";
    return folder;
}

// Taken again whenever another target of the same process moved the (process-wide) cache folder.
const std::string& dispatcherCacheFolder()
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

ServiceSettings fuzzSettings()
{
    ServiceSettings settings;
    // Announcements up to a megabyte keep the runs fast; the limit's own check is the same at any value.
    settings.commandSizeLimit = 1 << 20;
    return settings;
}

// A connection without a socket that owns a session with an engine.
struct Connection {
    Connection()
    {
        session = std::make_shared<Q_QWTelvora>(connection);
        // The cache folder is the target's: the session keeps its page's files in a folder below it.
        const std::string& cache = dispatcherCacheFolder();
        if (session->init(connection.id().toString())) {
            const std::string path = cache + "world.wrl";
            std::ofstream(path, std::ios::binary) << kWorld;
            session->loadMainFile(stringFromUtf8(kWorldUrl), GString(L"model/vrml"), 0,
                                  static_cast<int64_t>(std::char_traits<char>::length(kWorld)),
                                  stringFromUtf8(path));
        }
        connection.adoptSession(session);
    }

    HandlerList handlers;
    WebSocketRequestHandler connection{handlers, fuzzSettings()};
    std::shared_ptr<Q_QWTelvora> session;
};

// The connection lives on a thread of its own, as a session's engine does in the service: made there once,
// handed each input with its frame pass, torn down there when the process ends. The engine's thread-local
// state never reaches the fuzzing thread. The constructor waits until the connection is made: the OpenGL
// library it loads then registers its exit handlers before this object's destructor, so they run after it.
class ConnectionThread {
public:
    ConnectionThread() : thread_([this] { loop(); })
    {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return ready_; });
    }
    ~ConnectionThread()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ConnectionThread(const ConnectionThread&) = delete;
    ConnectionThread& operator=(const ConnectionThread&) = delete;

    // Dispatches the message and runs one pass; returns when both are done.
    void run(const uint8_t* data, size_t size)
    {
        std::unique_lock<std::mutex> hold(lock_);
        data_ = data;
        size_ = size;
        pending_ = true;
        wake_.notify_all();
        wake_.wait(hold, [this] { return !pending_; });
    }

private:
    void loop()
    {
        Connection page;
        std::unique_lock<std::mutex> hold(lock_);
        ready_ = true;
        wake_.notify_all();
        for (;;) {
            wake_.wait(hold, [this] { return pending_ || stop_; });
            if (!pending_)
                return;
            // A bad message is answered with a line, never by ending the connection.
            try {
                page.connection.dispatchCommand(data_, size_);
            } catch (const Poco::Exception& exception) {
                fuzzsupport::check(false, "the dispatcher threw:", exception.displayText());
            }
            page.session->runPass();
            // Nothing writes: what the connection would send goes here.
            page.connection.outbound().takeAll();
            pending_ = false;
            wake_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool pending_ = false;
    bool stop_ = false;
    bool ready_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

bool sizeIsTooLarge(const uint8_t* data, size_t size)
{
    CommandMessage command;
    return command.parse(data, size) == CommandMessage::Outcome::Command && command.is("SCREENSIZE") &&
           (command.number(1) > kLargestSide || command.number(2) > kLargestSide);
}

}  // namespace

int fuzzCommandDispatcher(const uint8_t* data, size_t size)
{
    const std::string& cache = dispatcherCacheFolder();
    static ConnectionThread page;
    if (sizeIsTooLarge(data, size))
        return 0;
    page.run(data, size);
    checkAndEmptyScratch(cache);
    return 0;
}
