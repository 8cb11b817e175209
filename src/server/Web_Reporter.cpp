#include "server/Web_Reporter.h"

#include "base/GString.h"

int32_t Web_Reporter::warning(const wchar_t* text)
{
    append(kWarning, text);
    return 0;
}

int32_t Web_Reporter::status(const wchar_t* text)
{
    append(kStatus, text);
    return 0;
}

int32_t Web_Reporter::error(const wchar_t* text)
{
    append(kError, text);
    return 0;
}

int32_t Web_Reporter::info(const wchar_t* text)
{
    append(kInfo, text);
    return 0;
}

int32_t Web_Reporter::trace(const wchar_t* text)
{
    append(kTrace, text);
    return 0;
}

void Web_Reporter::append(Queue queue, const wchar_t* text)
{
    std::string line = stringToUtf8(text != nullptr ? text : L"");
    const std::lock_guard<std::mutex> hold(lock_);
    queues_[queue].push_back(std::move(line));
}

void Web_Reporter::drain(const std::function<void(const std::string& line)>& send)
{
    struct Level {
        Queue queue;
        const char* prefix;
    };
    static constexpr Level kOrder[] = {{kError, "TEXT:ERROR;"},
                                       {kWarning, "TEXT:WARNING;"},
                                       {kStatus, "TEXT:STATUS;"},
                                       {kTrace, "TEXT:TRACE;"},
                                       {kInfo, "TEXT:INFO;"}};
    const std::lock_guard<std::mutex> hold(lock_);
    std::string line;
    for (const Level& level : kOrder) {
        std::deque<std::string>& queue = queues_[level.queue];
        while (!queue.empty()) {
            line.assign(level.prefix);
            line += queue.front();
            queue.pop_front();
            send(line);
        }
    }
}
