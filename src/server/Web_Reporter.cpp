#include "server/Web_Reporter.h"

#include "base/GString.h"

int32_t Web_Reporter::warning(const wchar_t* text)
{
    append("TEXT:WARNING;", text);
    return 0;
}

int32_t Web_Reporter::status(const wchar_t* text)
{
    append("TEXT:STATUS;", text);
    return 0;
}

int32_t Web_Reporter::error(const wchar_t* text)
{
    std::string line = "TEXT:ERROR;" + stringToUtf8(text != nullptr ? text : L"");
    const std::lock_guard<std::mutex> hold(lock_);
    if (errorsSent_.size() < kRememberedErrors && !errorsSent_.insert(line).second)
        return 0;
    lines_.push(std::move(line));
    return 0;
}

void Web_Reporter::newWorld()
{
    const std::lock_guard<std::mutex> hold(lock_);
    errorsSent_.clear();
}

int32_t Web_Reporter::info(const wchar_t* text)
{
    append("TEXT:INFO;", text);
    return 0;
}

int32_t Web_Reporter::trace(const wchar_t* text)
{
    append("TEXT:TRACE;", text);
    return 0;
}

void Web_Reporter::outcome(bool failed, const wchar_t* text)
{
    append(failed ? "TEXT:ERROR;" : "TEXT:STATUS;", text, true);
}

void Web_Reporter::append(const char* prefix, const wchar_t* text, bool kept)
{
    std::string line = prefix + stringToUtf8(text != nullptr ? text : L"");
    const std::lock_guard<std::mutex> hold(lock_);
    lines_.push(std::move(line), kept);
}

std::vector<ConsoleLine> Web_Reporter::takeLines()
{
    std::vector<ConsoleLine> lines;
    const std::lock_guard<std::mutex> hold(lock_);
    lines_.takeAll(lines);
    return lines;
}
