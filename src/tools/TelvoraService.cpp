// telvora-service [--port N] [--workers N] [--settings FILE]: the rendering service. Listens on 127.0.0.1
// (port 9980 unless the settings file "telvora.properties" beside the program, --settings or --port say
// otherwise; 0 picks a free one), prints the address it serves, e.g. "ws://127.0.0.1:9980/ws", and serves
// WebSocket sessions until SIGINT or SIGTERM (each page gets close 1001; exit status 0). The sessions run in
// worker processes, one for each core unless "Service.workers" or --workers say otherwise; with 1 they run
// in the service's own process; each worker's data segment is bounded by "Service.workerMemoryLimit", and one
// that runs out of memory ends with status 71. A failure to start is written to standard error: status 70;
// bad arguments: status 64.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "formats/GSceneFormats.h"
#include "io/FileCache.h"
#include "platform/win32/KnownFolders.h"
#include "server/GatedConnections.h"
#include "server/HandlerList.h"
#include "server/HeapTrim.h"
#include "server/RequestHandlerFactory.h"
#include "server/ServerLog.h"
#include "server/ServiceSettings.h"
#include "server/WorkerChannel.h"
#include "server/WorkerPool.h"
#include "tools/ToolArguments.h"
#include "vrml/GvNodeFactory.h"

namespace {

const char* const kUsage =
    "usage: telvora-service [--port N] [--workers N] [--settings FILE]\n"
    "Serves web pages over WebSocket on 127.0.0.1 and prints its address once it listens; SIGINT or SIGTERM\n"
    "ends it. Settings come from telvora.properties beside the program, then FILE, then the arguments.\n"
    "  --port N         the port (default 9980; 0 picks a free one)\n"
    "  --workers N      the worker processes (default one per core, at most 64; 1 serves in this process)\n"
    "  --settings FILE  a settings file (see docs/service.md)\n"
    "  -h, --help       this text\n"
    "TELVORA_DEVICE=2 in the environment draws on OpenGL instead of the Direct3D 9 layer.\n";

constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;
constexpr int kExitStartFailed = WorkerPool::kExitStartFailed;
constexpr int kBacklog = 64;
// Sessions get this long to end after the connections were closed.
constexpr std::chrono::seconds kSessionEndWait{30};
// Connections that only free their ended sessions' memory get this long before the process ends anyway.
constexpr std::chrono::seconds kFreeingWait{1};
// Pages get this long to answer the close frame of a shutdown.
constexpr std::chrono::seconds kCloseWait{5};
// A connection thread idle this long is ended; the pool is looked at this often. Short, so a closed page's
// thread goes within seconds; a new page makes one again at the cost of a thread start.
constexpr int kPoolIdleSeconds = 2;
constexpr timespec kPoolCollectInterval{1, 0};
// Once the last connection has ended the heap is trimmed this many times, one a look at the pool.
constexpr int32_t kIdleTrims = 5;
// A worker's connections that still end after its pages were closed get this long.
constexpr std::chrono::seconds kWorkerEndWait{5};

// A worker shows in ps as "telvora-service worker N": that title is written over the command line it has
// from the service, when that is as long (a bare "telvora-service" keeps its own), and its threads take the
// program's name.
void showWorkerTitle(int argc, char** argv, int32_t worker)
{
    // The kernel lays the arguments out one after another; anything else is left as it is.
    for (int i = 0; i + 1 < argc; ++i)
        if (argv[i + 1] != argv[i] + std::strlen(argv[i]) + 1)
            return;
    const std::string title = "telvora-service worker " + std::to_string(worker);
    const size_t room = static_cast<size_t>(argv[argc - 1] + std::strlen(argv[argc - 1]) - argv[0]);
    if (title.size() > room)
        return;
    std::memset(argv[0], 0, room);
    std::memcpy(argv[0], title.data(), title.size());
    prctl(PR_SET_NAME, "telvora-service");
}

std::string settingsFileBesideProgram()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (program.parent_path() / "telvora.properties").string();
}

// Waits for a stop signal, calling look every interval. Memory freed late, by threads that end after the
// last connection, goes back in the first idle seconds.
template <typename Look>
void waitForStop(const sigset_t& signals, HandlerList& handlers, Look look)
{
    int32_t idleTrims = 0;
    while (sigtimedwait(&signals, nullptr, &kPoolCollectInterval) < 0) {
        look();
        if (handlers.connections() > 0) {
            idleTrims = kIdleTrims;
        } else if (idleTrims > 0) {
            --idleTrims;
            trimHeap();
        }
    }
}

// Without port sharing: a second service on a taken port must fail, not serve half the pages.
Poco::Net::ServerSocket listen(int32_t port)
{
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", static_cast<uint16_t>(port)), true, false);
    socket.listen(kBacklog);
    return socket;
}

void printAddress(uint16_t port)
{
    std::printf("ws://127.0.0.1:%u/ws\n", static_cast<unsigned>(port));
    std::fflush(stdout);
}

// A session or loader thread that runs out of memory. A worker ends at once, since what the failed allocation
// left half done is not known: the service closes only this worker's pages and starts it afresh. The single
// process holds every session: a session thread closes its own page (1011) before it gets here; of other
// threads it logs the end and goes on.
class OutOfMemoryHandler : public Poco::ErrorHandler {
public:
    explicit OutOfMemoryHandler(bool endProcess) : endProcess_(endProcess) {}
    using Poco::ErrorHandler::exception;
    void exception(const std::exception& exception) override
    {
        if (dynamic_cast<const std::bad_alloc*>(&exception) == nullptr) {
            Poco::ErrorHandler::exception(exception);
        } else if (endProcess_) {
            std::fflush(nullptr);
            std::_Exit(WorkerPool::kExitOutOfMemory);
        } else {
            ServerLog::write("A session thread ran out of memory and ended", Poco::Message::PRIO_ERROR);
        }
    }

private:
    const bool endProcess_;
};

// The download cache's folder, set once per process; every session keeps its page's files below it. Each
// worker (from 1) keeps a cache of its own, so that none evicts or indexes another's files.
void useCacheFolder(const ServiceSettings& settings, int32_t worker)
{
    if (settings.cacheBase.empty())
        return;
    const std::string folder =
        settings.cacheFolder() + (worker > 0 ? "worker-" + std::to_string(worker) + "/" : std::string());
    // The cache makes only its last folder itself.
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    FileCache::setCacheFolder(stringFromUtf8(folder).text());
}

// One worker of the pool: serves the connections the service hands over until the service asks it to end
// or goes away.
int serveWorker(const ServiceSettings& settings, const sigset_t& signals, uint16_t port)
{
    if (settings.workerMemoryLimit > 0 && kDataLimitApplies) {
        const rlimit data{static_cast<rlim_t>(settings.workerMemoryLimit),
                          static_cast<rlim_t>(settings.workerMemoryLimit)};
        if (setrlimit(RLIMIT_DATA, &data) != 0) {
            std::fprintf(stderr, "telvora-service: a worker cannot bound its memory\n");
            return kExitStartFailed;
        }
    }
    static OutOfMemoryHandler outOfMemory(true);
    Poco::ErrorHandler::set(&outOfMemory);
    HandlerList handlers;
    WorkerChannel channel(UniqueFd(kWorkerSocketFd), UniqueFd(kWorkerTableFd), handlers, settings, port);
    // Without the table the service could not tell a cut frame from a whole one.
    if (channel.sendFlag(0) == nullptr) {
        std::fprintf(stderr, "telvora-service: a worker cannot map the table of sends\n");
        return kExitStartFailed;
    }
    ServerLog::logger();
    channel.start([] { kill(getpid(), SIGTERM); });
    waitForStop(signals, handlers, [] {});
    handlers.goingAway();
    handlers.waitUntilEmpty(kCloseWait);
    handlers.waitUntilQuiet(kWorkerEndWait);
    // The connection threads free what is left; the process's end gives it back at once.
    std::fflush(nullptr);
    std::_Exit(kExitOk);
}

// The service of a pool: accepts the connections and hands them to the workers.
int servePool(const ServiceSettings& settings, const sigset_t& signals, WorkerPool::WorkerMain workerMain)
{
    Poco::Net::ServerSocket socket = listen(settings.port);
    // The workers get only the descriptors handed to them; a connection that is gone before it is taken
    // must not hold the service.
    fcntl(socket.impl()->sockfd(), F_SETFD, FD_CLOEXEC);
    fcntl(socket.impl()->sockfd(), F_SETFL, fcntl(socket.impl()->sockfd(), F_GETFL) | O_NONBLOCK);
    const uint16_t port = socket.address().port();
    ServerLog::logger();
    WorkerPool pool(settings, std::move(workerMain), socket.impl()->sockfd(), port);
    printAddress(port);
    pool.run(signals);
    return kExitOk;
}

int serve(const ServiceSettings& settings, const sigset_t& signals)
{
    static OutOfMemoryHandler outOfMemory(false);
    Poco::ErrorHandler::set(&outOfMemory);
    HandlerList handlers;
    Poco::Net::ServerSocket socket = listen(settings.port);
    const uint16_t port = socket.address().port();
    GatedConnections gate(settings, handlers);
    auto* factory = new RequestHandlerFactory(handlers, settings);
    factory->setListeningPort(port);
    factory->joinGate(&gate);
    auto* refusals = new RequestHandlerFactory(handlers, settings);
    refusals->setListeningPort(port);
    refusals->refuseAll();
    Poco::ThreadPool pool(2, ServiceSettings::kServerThreads, kPoolIdleSeconds);
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(ServiceSettings::kServerThreads);
    // The gate bounds a connection's whole request; each read is bounded here too.
    params->setTimeout(Poco::Timespan(settings.requestTimeout, 0));
    Poco::Net::TCPServer server(gate.connectionFactory(factory, refusals, params), pool, socket, params);
    ServerLog::logger();
    server.start();
    printAddress(port);

    // The pool ends idle threads only when asked: after a load of connections it shrinks back here.
    waitForStop(signals, handlers, [&pool] { pool.collect(); });
    // "Exit": every page is told the service goes away (close 1001) and its session stops; pages that answer
    // the close end their connections themselves, the rest are cut, then no new connections.
    handlers.goingAway();
    handlers.waitUntilEmpty(kCloseWait);
    server.stop();
    gate.cutAll();
    handlers.waitUntilQuiet(kSessionEndWait);
    if (!handlers.waitUntilEmpty(kFreeingWait)) {
        // What is left only frees the memory of ended sessions, which the process's end gives back at once;
        // the server and its pool would wait for those threads in their destructors.
        std::fflush(nullptr);
        std::_Exit(kExitOk);
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    keepHeapBetweenFrames();
    ServiceSettings settings;
    settings.cacheBase = knownFolderPath(KnownFolder::Temp);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (helpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    std::string error;
    if (!settings.readFile(settingsFileBesideProgram(), error) || !settings.readArguments(arguments, error)) {
        std::fprintf(stderr, "telvora-service: %s\n", error.c_str());
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (settings.workers == 0)
        settings.workers = std::min(WorkerPool::usableCores(), ServiceSettings::kMaxWorkers);
    // The sessions take their Browser.* settings from the service's file too.
    if (!settings.settingsFile.empty()) {
        std::error_code unknown;
        GPlayer::setProcessSettingsFile(std::filesystem::absolute(settings.settingsFile, unknown).string());
    }
    // The signals are taken by sigwait alone: every thread made from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A page that closes mid-frame must not end the process.
    signal(SIGPIPE, SIG_IGN);

    // The engine's tables are made before any worker is forked, which then share them.
    createEngineFactories(engineClassTables());
    installSceneFormats();
    sealProcessVocabulary(engineClassTables());
    if (settings.workers > 1) {
        const auto workerMain = [&settings, &signals, argc, argv](int32_t worker, uint16_t port) {
            pthread_sigmask(SIG_BLOCK, &signals, nullptr);
            signal(SIGPIPE, SIG_IGN);
            showWorkerTitle(argc, argv, worker);
            useCacheFolder(settings, worker);
            return serveWorker(settings, signals, port);
        };
        try {
            return servePool(settings, signals, workerMain);
        } catch (const Poco::Exception& exception) {
            std::fprintf(stderr, "%s\n", exception.displayText().c_str());
            return kExitStartFailed;
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "%s\n", exception.what());
            return kExitStartFailed;
        }
    }
    useCacheFolder(settings, 0);
    try {
        return serve(settings, signals);
    } catch (const Poco::Exception& exception) {
        std::fprintf(stderr, "%s\n", exception.displayText().c_str());
        return kExitStartFailed;
    }
}
