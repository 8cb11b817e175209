#pragma once

// The server log: the logger "TestLogger" writing plain lines to "log.txt" in the log folder under the
// per-user data folder, rotated daily with two time-stamped archives kept.

#include <string>

#include <Poco/Message.h>

namespace Poco {
class Logger;
}

class ServerLog {
public:
    // The folder "Quellwerk Software/" under the per-user data folder, with a trailing separator.
    static std::string makerFolder();
    // The logger, setting up the log folders and the file channel on first use.
    static Poco::Logger& logger();
    // Closes the file, which the next line opens again: a forked worker lets go of the service's.
    static void closeFile();
    // Never throws: a line the file does not take is lost.
    static void write(const std::string& text, Poco::Message::Priority priority = Poco::Message::PRIO_INFORMATION);
    // A header's value as the log shows it: the values of credentials are hidden.
    static std::string headerValueForLog(const std::string& name, const std::string& value);
};
