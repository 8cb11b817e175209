#include "server/ServerLog.h"

#include <exception>
#include <mutex>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileChannel.h>
#include <Poco/Logger.h>
#include <Poco/String.h>

#include "platform/win32/KnownFolders.h"

namespace {

constexpr const char* kLoggerName = "TestLogger";

void setUp()
{
    const std::string maker = ServerLog::makerFolder();
    const std::string logFolder = maker + "QW_Vorsa/";
    Poco::File(maker).createDirectories();
    Poco::File(logFolder).createDirectories();
    Poco::File(maker + "cache/").createDirectories();
    Poco::AutoPtr<Poco::FileChannel> channel(new Poco::FileChannel);
    channel->setProperty("path", logFolder + "log.txt");
    channel->setProperty("rotation", "daily");
    channel->setProperty("archive", "timestamp");
    channel->setProperty("purgeCount", "2");
    Poco::Logger::root().setChannel(channel);
    Poco::Logger::get(kLoggerName).setChannel(channel);
}

}  // namespace

std::string ServerLog::makerFolder()
{
    std::string base = knownFolderPath(KnownFolder::LocalAppDataLow);
    if (base.empty())
        base = knownFolderPath(KnownFolder::Temp);
    return base + "/Quellwerk Software/";
}

Poco::Logger& ServerLog::logger()
{
    static std::once_flag once;
    std::call_once(once, setUp);
    return Poco::Logger::get(kLoggerName);
}

void ServerLog::closeFile()
{
    Poco::Channel::Ptr channel = logger().getChannel();
    if (channel)
        channel->close();
}

void ServerLog::write(const std::string& text, Poco::Message::Priority priority)
{
    // Several processes share the file: one may rotate or purge it under another, and a folder may be gone or
    // unwritable. A line that cannot be written is lost; the connection or session that wrote it goes on.
    try {
        Poco::Logger& log = logger();
        log.log(Poco::Message(kLoggerName, text, priority));
    } catch (const Poco::Exception&) {
    } catch (const std::exception&) {
    }
}

std::string ServerLog::headerValueForLog(const std::string& name, const std::string& value)
{
    if (Poco::icompare(name, "Cookie") == 0 || Poco::icompare(name, "Authorization") == 0)
        return "***";
    return value;
}
