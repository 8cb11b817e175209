#include "server/ServiceSettings.h"

#include <charconv>
#include <filesystem>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/PropertyFileConfiguration.h>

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
        int64_t value = 0;
        if (file->hasProperty("Service.port")) {
            if (!parseInteger(file->getString("Service.port"), 0, 65535, value)) {
                error = path + ": Service.port is not a port number";
                return false;
            }
            port = static_cast<int32_t>(value);
        }
        if (file->hasProperty("Service.commandSizeLimit")) {
            if (!parseInteger(file->getString("Service.commandSizeLimit"), 1, INT32_MAX, value)) {
                error = path + ": Service.commandSizeLimit is not a size from 1 to 2147483647";
                return false;
            }
            commandSizeLimit = value;
        }
        if (file->hasProperty("Service.messageBudget")) {
            if (!parseInteger(file->getString("Service.messageBudget"), 1, INT64_MAX, value)) {
                error = path + ": Service.messageBudget is not a positive size";
                return false;
            }
            messageBudget = value;
        }
        struct Count {
            const char* key;
            int64_t low;
            int64_t high;
            int64_t& value;
        };
        for (const Count& count : {Count{"Service.sendTimeout", 1, 3600, sendTimeout},
                                   Count{"Service.consoleLines", 1, 100000, consoleLines},
                                   Count{"Service.queuedCommands", 1, 100000, queuedCommands}}) {
            if (!file->hasProperty(count.key))
                continue;
            if (!parseInteger(file->getString(count.key), count.low, count.high, value)) {
                error = path + ": " + count.key + " is not a number from " + std::to_string(count.low) + " to " +
                        std::to_string(count.high);
                return false;
            }
            count.value = value;
        }
        struct Side {
            const char* key;
            int32_t& value;
        };
        for (const Side& side : {Side{"Service.maxFrameWidth", frameSizeLimit.width},
                                 Side{"Service.maxFrameHeight", frameSizeLimit.height}}) {
            if (!file->hasProperty(side.key))
                continue;
            if (!parseInteger(file->getString(side.key), 1, GFrameSizeLimit::kLargestSide, value)) {
                error = path + ": " + side.key + " is not a side from 1 to " +
                        std::to_string(GFrameSizeLimit::kLargestSide);
                return false;
            }
            side.value = static_cast<int32_t>(value);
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
        } else if (argument == "--settings" && i + 1 < arguments.size()) {
            if (!readFile(arguments[++i], error))
                return false;
        } else {
            error = "unknown argument: " + argument;
            return false;
        }
    }
    return true;
}
