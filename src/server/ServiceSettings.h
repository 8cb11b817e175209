#pragma once

// The service's settings: from the settings file, then the command line.

#include <cstdint>
#include <string>
#include <vector>

#include "core/GFramePass.h"

struct ServiceSettings {
    static constexpr int32_t kDefaultPort = 9980;
    static constexpr int64_t kDefaultCommandSizeLimit = 64LL * 1024 * 1024;
    static constexpr int64_t kDefaultMessageBudget = 512LL * 1024 * 1024;
    // An ordinary world fits this, announced; the message budget always keeps room for one.
    static constexpr int64_t kOrdinaryMessage = 16LL * 1024 * 1024;
    // The server's threads; each open page holds one for its whole connection.
    static constexpr int32_t kServerThreads = 128;
    // Threads the connection cap keeps free for new requests (and their refusals).
    static constexpr int32_t kSpareThreads = 16;
    static constexpr int32_t kMaxWorkers = 64;
    // A worker's data segment by default: the sessions one takes (about 8 with the connection cap on 8
    // cores) at the default world limit of 160 MiB each, with the engine's own per session, fit it.
    static constexpr int64_t kDefaultWorkerMemoryLimit = 4LL * 1024 * 1024 * 1024;
    // The least bound a worker starts under: the engine, its libraries and one session's threads.
    static constexpr int64_t kLeastWorkerMemoryLimit = 512LL * 1024 * 1024;

    // 0 lets the system pick a free port.
    int32_t port = kDefaultPort;
    // 1 logs every request's headers (credentials hidden); 0 only its first line.
    int32_t traceRequests = 0;
    // The largest message a "COMMANDSIZE" may announce.
    int64_t commandSizeLimit = kDefaultCommandSizeLimit;
    // The bytes of announced messages all connections together may buffer at once.
    int64_t messageBudget = kDefaultMessageBudget;
    // The longest JSON text of one command.
    int64_t commandJsonLimit = 64 * 1024;
    // The frame sizes "SCREENSIZE" may ask for.
    GFrameSizeLimit frameSizeLimit;
    // Origins whose pages may connect: "loopback" (http and https on 127.0.0.1, localhost and [::1], any
    // port), "null", or an origin as a browser writes it ("file://", "https://app.example:8443"). Requests
    // without an Origin header come from no page and are not checked.
    std::vector<std::string> allowedOrigins{"loopback", "file://", "null"};
    // Open WebSocket connections; a request past them is refused with 503.
    int32_t maxConnections = 64;
    // Times in seconds: a whole request from the connection's arrival (and the longest a connection holds
    // an announced room without sending), from the upgrade to the first MAINFILE or SHARE_SESSION, the
    // longest silence of a page, between the pings, and the longest blocked send.
    int32_t requestTimeout = 10;
    int32_t startTimeout = 10;
    int32_t idleTimeout = 60;
    int32_t pingInterval = 20;
    int32_t sendTimeout = 10;
    // Console lines a session and a connection each keep for a page that reads slowly; older ones drop.
    int64_t consoleLines = 1000;
    // Commands a session holds for its thread; the connection waits for room beyond them.
    int64_t queuedCommands = 256;
    // The folder the download cache goes under.
    std::string cacheBase;
    // Worker processes that hold the sessions: 0 one for each core the service may run on, 1 none (the
    // sessions run in the service's own process).
    int32_t workers = 0;
    // A worker that has held a session and has had no connection for this long is replaced by a fresh one,
    // which gives back what the old one kept (the renderer's libraries, its heap); 0 keeps workers for good.
    int32_t workerIdleSeconds = 5;
    // The data segment (RLIMIT_DATA) each worker may take, in bytes; 0 for no bound. A worker past it fails
    // its allocations and ends, taking only its own sessions.
    int64_t workerMemoryLimit = kDefaultWorkerMemoryLimit;
    // The settings file given with --settings; empty for none.
    std::string settingsFile;

    // Whether a room of bytes may be announced while used bytes of the message budget are held: a room
    // larger than an ordinary world's (or than commandSizeLimit, when smaller) must leave that much free, so
    // that large announcements never keep an ordinary world out.
    bool messageFits(int64_t bytes, int64_t used) const;

    // The download cache's folder: below cacheBase, ending with '/'.
    std::string cacheFolder() const;

    // Reads the properties file at path when it exists: "Service.port", "Service.commandSizeLimit",
    // "Service.messageBudget", "Service.commandJsonLimit", "Service.maxFrameWidth", "Service.maxFrameHeight",
    // "Service.allowedOrigins" (entries separated by commas or blanks), "Service.maxConnections",
    // "Service.requestTimeout", "Service.startTimeout", "Service.idleTimeout", "Service.pingInterval",
    // "Service.sendTimeout", "Service.consoleLines", "Service.queuedCommands", "Service.workers",
    // "Service.workerIdleSeconds" and "Service.workerMemoryLimit", and checks the sessions' "Browser.*"
    // and "Script.*" numbers there. False, naming the key and its range, when a value is not a valid one.
    bool readFile(const std::string& path, std::string& error);
    // "--port N", "--workers N" and "--settings FILE" (read at once, and kept in settingsFile: its Browser.*
    // keys are the sessions'); false with a message for anything else.
    bool readArguments(const std::vector<std::string>& arguments, std::string& error);
};
