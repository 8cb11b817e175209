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

    // 0 lets the system pick a free port.
    int32_t port = kDefaultPort;
    // The largest message a "COMMANDSIZE" may announce.
    int64_t commandSizeLimit = kDefaultCommandSizeLimit;
    // The bytes of announced messages all connections together may buffer at once.
    int64_t messageBudget = kDefaultMessageBudget;
    // The frame sizes "SCREENSIZE" may ask for.
    GFrameSizeLimit frameSizeLimit;
    // Seconds a send may wait on a page that does not read before its connection is closed.
    int64_t sendTimeout = 10;
    // Console lines a session and a connection each keep for a page that reads slowly; older ones drop.
    int64_t consoleLines = 1000;
    // Commands a session holds for its thread; the connection waits for room beyond them.
    int64_t queuedCommands = 256;
    // The folder the download cache goes under.
    std::string cacheBase;

    // The download cache's folder: below cacheBase, ending with '/'.
    std::string cacheFolder() const;

    // Reads "Service.port", "Service.commandSizeLimit", "Service.messageBudget", "Service.sendTimeout",
    // "Service.consoleLines", "Service.queuedCommands", "Service.maxFrameWidth" and "Service.maxFrameHeight"
    // of the properties file at path when it exists.
    // False when a value there is not a valid one.
    bool readFile(const std::string& path, std::string& error);
    // "--port N" and "--settings FILE" (read at once); false with a message for anything else.
    bool readArguments(const std::vector<std::string>& arguments, std::string& error);
};
