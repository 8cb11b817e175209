#include "server/OutboundQueue.h"

#include <Poco/Net/WebSocket.h>

#include <utility>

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
    push([&] { entries_.push_back(Entry{Kind::Message, std::move(bytes), nullptr}); });
}

void OutboundQueue::pushFrame(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    pushFrame(std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size));
}

void OutboundQueue::pushFrame(std::shared_ptr<const std::vector<uint8_t>> frame)
{
    if (!frame)
        return;
    // The frame replaced goes once the lock is let go.
    std::shared_ptr<const std::vector<uint8_t>> replaced;
    push([&] {
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
            if (entry->kind == Kind::Frame) {
                replaced = std::exchange(entry->frame, std::move(frame));
                return;
            }
        }
        entries_.push_back(Entry{Kind::Frame, std::string(), std::move(frame)});
    });
}

void OutboundQueue::pushConsole(std::string line, bool kept)
{
    push([&] {
        if (kept) {
            entries_.push_back(Entry{Kind::KeptConsole, std::move(line), nullptr});
            return;
        }
        if (consoleCount_ >= consoleLines_) {
            for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
                if (entry->kind == Kind::Console) {
                    entries_.erase(entry);
                    --consoleCount_;
                    ++dropped_;
                    break;
                }
            }
        }
        entries_.push_back(Entry{Kind::Console, std::move(line), nullptr});
        ++consoleCount_;
    });
}

void OutboundQueue::pushClose(uint16_t code)
{
    pushControl(kClose, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)});
}

void OutboundQueue::pushControl(int flags, std::string payload)
{
    push([&] { control_.push_back(Item{flags, std::move(payload), nullptr}); });
}

void OutboundQueue::clearLocked()
{
    control_.clear();
    entries_.clear();
    consoleCount_ = 0;
    dropped_ = 0;
}

bool OutboundQueue::takeLocked(Item& item)
{
    if (!control_.empty()) {
        item = std::move(control_.front());
        item.frame.reset();
        control_.pop_front();
        // After a close frame the connection sends nothing more.
        if ((item.flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
            closed_ = true;
            clearLocked();
        }
        return true;
    }
    if (entries_.empty())
        return false;
    item.flags = kBinary;
    Entry& entry = entries_.front();
    if ((entry.kind == Kind::Console || entry.kind == Kind::KeptConsole) && dropped_ > 0) {
        item.bytes = "TEXT:WARNING;" + std::to_string(dropped_) + " lines dropped";
        item.frame.reset();
        dropped_ = 0;
        return true;
    }
    if (entry.kind == Kind::Console)
        --consoleCount_;
    item.bytes = std::move(entry.bytes);
    item.frame = std::move(entry.frame);
    entries_.pop_front();
    return true;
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
        if (!flush)
            clearLocked();
    }
    wake_.notify_all();
    taken_.notify_all();
}

bool OutboundQueue::waitUntilTaken(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(lock_);
    return taken_.wait_for(hold, timeout, [this] {
        return control_.empty() && entries_.empty();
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
