#include "server/ServiceSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include "core/GBrowserSettings.h"

namespace {

bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    int64_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || rest != end || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

}  // namespace

bool ServiceSettings::messageFits(int64_t bytes, int64_t used) const
{
    const int64_t ordinary = std::min(commandSizeLimit, kOrdinaryMessage);
    const int64_t kept = bytes > ordinary ? ordinary : 0;
    return bytes > 0 && bytes <= messageBudget - used - kept;
}

std::string ServiceSettings::cacheFolder() const
{
    std::string folder = cacheBase;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "Library/Caches/com.quellwerk.telvora/";
}

bool ServiceSettings::readFile(const std::string& path, std::string& error)
{
    std::error_code missing;
    if (!std::filesystem::is_regular_file(path, missing))
        return true;
    try {
        Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> file(new Poco::Util::PropertyFileConfiguration(path));
        struct Integer {
            const char* key;
            int64_t low;
            int64_t high;
            int64_t* wide;
            int32_t* narrow;
        };
        constexpr int64_t kDay = 86400;
        const Integer integers[] = {
            {"Service.port", 0, 65535, nullptr, &port},
            {"Service.traceRequests", 0, 1, nullptr, &traceRequests},
            {"Service.commandSizeLimit", 1, INT32_MAX, &commandSizeLimit, nullptr},
            {"Service.messageBudget", 1, INT64_MAX, &messageBudget, nullptr},
            {"Service.commandJsonLimit", 64, INT32_MAX, &commandJsonLimit, nullptr},
            {"Service.maxFrameWidth", 1, GFrameSizeLimit::kLargestSide, nullptr, &frameSizeLimit.width},
            {"Service.maxFrameHeight", 1, GFrameSizeLimit::kLargestSide, nullptr, &frameSizeLimit.height},
            {"Service.maxConnections", 1, kServerThreads - kSpareThreads, nullptr, &maxConnections},
            {"Service.requestTimeout", 1, kDay, nullptr, &requestTimeout},
            {"Service.startTimeout", 1, kDay, nullptr, &startTimeout},
            {"Service.idleTimeout", 1, kDay, nullptr, &idleTimeout},
            {"Service.pingInterval", 1, kDay, nullptr, &pingInterval},
            {"Service.sendTimeout", 1, kDay, nullptr, &sendTimeout},
            {"Service.consoleLines", 1, 100000, &consoleLines, nullptr},
            {"Service.queuedCommands", 1, 100000, &queuedCommands, nullptr},
            {"Service.workers", 0, kMaxWorkers, nullptr, &workers},
            {"Service.workerIdleSeconds", 0, kDay, nullptr, &workerIdleSeconds},
            {"Service.workerMemoryLimit", 0, INT64_MAX, &workerMemoryLimit, nullptr},
        };
        const auto fail = [&](const std::string& line) {
            error = path + ": " + line;
            return false;
        };
        for (const Integer& integer : integers) {
            if (!file->hasProperty(integer.key))
                continue;
            int64_t value = 0;
            if (!parseInteger(file->getString(integer.key), integer.low, integer.high, value))
                return fail(std::string(integer.key) + " is not a number from " + std::to_string(integer.low) +
                            " to " + std::to_string(integer.high));
            if (integer.wide != nullptr)
                *integer.wide = value;
            else
                *integer.narrow = static_cast<int32_t>(value);
        }
        // A worker under a smaller bound dies at start, and no page would get as far as a handshake.
        if (workerMemoryLimit != 0 && workerMemoryLimit < kLeastWorkerMemoryLimit)
            return fail("Service.workerMemoryLimit is not 0 (no bound) or a number from " +
                        std::to_string(kLeastWorkerMemoryLimit) + " to " + std::to_string(INT64_MAX));
        if (const std::vector<std::string> lines = browserSettingErrors(*file); !lines.empty())
            return fail(lines.front());
        if (file->hasProperty("Service.allowedOrigins")) {
            allowedOrigins.clear();
            const std::string list = file->getString("Service.allowedOrigins");
            size_t at = 0;
            while ((at = list.find_first_not_of(", \t", at)) != std::string::npos) {
                const size_t end = list.find_first_of(", \t", at);
                allowedOrigins.push_back(list.substr(at, end - at));
                at = end;
            }
        }
    } catch (const Poco::Exception& exception) {
        error = path + ": " + exception.displayText();
        return false;
    }
    return true;
}

bool ServiceSettings::readArguments(const std::vector<std::string>& arguments, std::string& error)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--port" && i + 1 < arguments.size()) {
            int64_t value = 0;
            if (!parseInteger(arguments[++i], 0, 65535, value)) {
                error = "--port takes a port number from 0 to 65535";
                return false;
            }
            port = static_cast<int32_t>(value);
        } else if (argument == "--workers" && i + 1 < arguments.size()) {
            int64_t value = 0;
            if (!parseInteger(arguments[++i], 0, kMaxWorkers, value)) {
                error = "--workers takes a number from 0 to " + std::to_string(kMaxWorkers);
                return false;
            }
            workers = static_cast<int32_t>(value);
        } else if (argument == "--settings" && i + 1 < arguments.size()) {
            settingsFile = arguments[++i];
            if (!readFile(settingsFile, error))
                return false;
        } else {
            error = "unknown argument: " + argument;
            return false;
        }
    }
    return true;
}
