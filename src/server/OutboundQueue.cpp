#include "server/OutboundQueue.h"

#include <Poco/Net/WebSocket.h>

namespace {

constexpr int kBinary = Poco::Net::WebSocket::FRAME_BINARY;
constexpr int kClose =
    static_cast<int>(Poco::Net::WebSocket::FRAME_FLAG_FIN) | static_cast<int>(Poco::Net::WebSocket::FRAME_OP_CLOSE);

}  // namespace

template <class Change>
void OutboundQueue::push(Change change)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (closed_)
            return;
        change();
    }
    wake_.notify_all();
}

void OutboundQueue::pushMessage(std::string bytes)
{
    push([&] { messages_.push_back(std::move(bytes)); });
}

void OutboundQueue::pushFrame(const void* data, size_t size)
{
    push([&] { frame_.emplace(static_cast<const char*>(data), size); });
}

void OutboundQueue::pushConsole(std::string line)
{
    push([&] { console_.push(std::move(line)); });
}

void OutboundQueue::pushClose(uint16_t code)
{
    pushControl(kClose, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)});
}

void OutboundQueue::pushControl(int flags, std::string payload)
{
    push([&] { control_.push_back(Item{flags, std::move(payload)}); });
}

bool OutboundQueue::takeLocked(Item& item)
{
    if (!control_.empty()) {
        item = std::move(control_.front());
        control_.pop_front();
        // After a close frame the connection sends nothing more.
        if ((item.flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
            closed_ = true;
            control_.clear();
            messages_.clear();
            console_.clear();
            frame_.reset();
        }
        return true;
    }
    item.flags = kBinary;
    if (!messages_.empty()) {
        item.bytes = std::move(messages_.front());
        messages_.pop_front();
        return true;
    }
    if (console_.take(item.bytes))
        return true;
    if (frame_) {
        item.bytes = std::move(*frame_);
        frame_.reset();
        return true;
    }
    return false;
}

bool OutboundQueue::next(Item& item)
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (takeLocked(item))
            return true;
        taken_.notify_all();
        if (closed_)
            return false;
        wake_.wait(hold);
    }
}

void OutboundQueue::close(bool flush)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        if (!flush) {
            control_.clear();
            messages_.clear();
            console_.clear();
            frame_.reset();
        }
    }
    wake_.notify_all();
    taken_.notify_all();
}

bool OutboundQueue::waitUntilTaken(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(lock_);
    return taken_.wait_for(hold, timeout, [this] {
        return control_.empty() && messages_.empty() && console_.empty() && !frame_;
    });
}

std::vector<OutboundQueue::Item> OutboundQueue::takeAll()
{
    std::vector<Item> items;
    const std::lock_guard<std::mutex> hold(lock_);
    Item item;
    while (takeLocked(item))
        items.push_back(std::move(item));
    return items;
}
