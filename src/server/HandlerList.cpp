#include "server/HandlerList.h"

#include <algorithm>

#include "server/ServiceSettings.h"
#include "server/WebSocketRequestHandler.h"

void HandlerList::add(WebSocketRequestHandler* handler)
{
    const std::lock_guard<std::mutex> hold(lock_);
    handlers_.push_back(handler);
}

void HandlerList::remove(WebSocketRequestHandler* handler)
{
    const std::lock_guard<std::mutex> hold(lock_);
    const auto at = std::find(handlers_.begin(), handlers_.end(), handler);
    if (at != handlers_.end())
        handlers_.erase(at);
}

std::shared_ptr<Q_QWTelvora> HandlerList::findSession(const Poco::UUID& id)
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (WebSocketRequestHandler* handler : handlers_) {
        if (handler->id() == id && handler->ownSession())
            return handler->ownSession();
    }
    return nullptr;
}

int32_t HandlerList::connections()
{
    const std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int32_t>(alive_.size());
}

bool HandlerList::waitUntilEmpty(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(lock_);
    return emptied_.wait_for(hold, timeout, [this] { return alive_.empty(); });
}

void HandlerList::markFreeing(WebSocketRequestHandler* handler)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (std::find(alive_.begin(), alive_.end(), handler) == alive_.end() ||
            std::find(freeing_.begin(), freeing_.end(), handler) != freeing_.end())
            return;
        freeing_.push_back(handler);
    }
    emptied_.notify_all();
}

bool HandlerList::waitUntilQuiet(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(lock_);
    return emptied_.wait_for(hold, timeout, [this] { return alive_.size() == freeing_.size(); });
}

void HandlerList::goingAway()
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (WebSocketRequestHandler* handler : alive_)
        handler->goingAway();
}

bool HandlerList::takeMessageBytes(int64_t bytes, const ServiceSettings& settings)
{
    int64_t used = messageBytes_.load();
    do {
        if (!settings.messageFits(bytes, used))
            return false;
    } while (!messageBytes_.compare_exchange_weak(used, used + bytes));
    return true;
}
