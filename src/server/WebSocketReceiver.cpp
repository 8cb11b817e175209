#include "server/WebSocketReceiver.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/GUtf8.h"

namespace {

constexpr size_t kInputBytes = 16384;
// A payload is taken in steps, so a header that claims more than arrives allocates little.
constexpr size_t kPayloadStep = 65536;
constexpr size_t kControlLimit = 125;
// What the closing frame waits for at most: the page's own close or its end.
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr size_t kDrainBytes = 1 << 20;

constexpr int kOpContinuation = 0x0;
constexpr int kOpText = 0x1;
constexpr int kOpBinary = 0x2;
constexpr int kOpClose = 0x8;
constexpr int kOpPing = 0x9;
constexpr int kOpPong = 0xA;

std::string secondsText(std::chrono::milliseconds time)
{
    return std::to_string((time.count() + 999) / 1000) + " s";
}

}  // namespace

struct WebSocketReceiver::Closing {
    uint16_t code;
    std::string reason;
};

WebSocketReceiver::WebSocketReceiver(int fd, std::vector<uint8_t> pending, Replies& replies,
                                     const Timeouts& timeouts)
    : fd_(fd), replies_(replies), timeouts_(timeouts), in_(std::move(pending))
{
    inEnd_ = in_.size();
    in_.resize(std::max(in_.size(), kInputBytes));
    const Clock::time_point now = Clock::now();
    startDeadline_ = now + timeouts_.start;
    lastHeard_ = now;
    nextPing_ = now + timeouts_.pingInterval;
}

void WebSocketReceiver::setMessageLimit(size_t bytes)
{
    limit_ = bytes;
    if (message_.capacity() > bytes)
        Message().swap(message_);
}

void WebSocketReceiver::holdRoom(bool holding)
{
    if (holding && !holding_)
        holdingSince_ = Clock::now();
    holding_ = holding;
}

bool WebSocketReceiver::isValidUtf8(const uint8_t* bytes, size_t size)
{
    // The decoder reads up to a terminating zero: runs without zero bytes are copied out and terminated.
    std::string run;
    size_t at = 0;
    while (at < size) {
        if (bytes[at] == 0) {
            ++at;
            continue;
        }
        const uint8_t* zero = std::find(bytes + at, bytes + size, uint8_t(0));
        run.assign(reinterpret_cast<const char*>(bytes + at), static_cast<size_t>(zero - (bytes + at)));
        for (const char* p = run.c_str(); *p != '\0';) {
            int32_t used = 0;
            if (decodeUtf8(p, &used) == kUtf8Invalid)
                return false;
            p += used;
        }
        at = static_cast<size_t>(zero - bytes);
    }
    return true;
}

bool WebSocketReceiver::isValidCloseCode(uint16_t code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

const WebSocketReceiver::Message* WebSocketReceiver::next()
{
    if (ended_)
        return nullptr;
    try {
        if (const Message* message = readMessage())
            return message;
    } catch (const Closing& closing) {
        ended_ = true;
        close(closing.code, closing.reason);
        drain();
    } catch (const Gone&) {
    }
    ended_ = true;
    return nullptr;
}

const WebSocketReceiver::Message* WebSocketReceiver::readMessage()
{
    bool inMessage = false;
    bool text = false;
    for (;;) {
        uint8_t head[2];
        read(head, 2);
        const bool fin = (head[0] & 0x80) != 0;
        const int opcode = head[0] & 0x0F;
        if ((head[0] & 0x70) != 0)
            throw Closing{kProtocolError, "Reserved bits set"};
        if ((head[1] & 0x80) == 0)
            throw Closing{kProtocolError, "Unmasked frame"};
        uint64_t length = head[1] & 0x7F;
        if (length == 126 || length == 127) {
            uint8_t extended[8];
            const size_t size = length == 126 ? 2 : 8;
            read(extended, size);
            length = 0;
            for (size_t i = 0; i < size; ++i)
                length = length << 8 | extended[i];
            if (length >> 63 != 0)
                throw Closing{kProtocolError, "Frame length out of range"};
        }
        uint8_t mask[4];
        read(mask, 4);

        if (opcode >= 0x8) {
            if (opcode > kOpPong)
                throw Closing{kProtocolError, "Reserved opcode " + std::to_string(opcode)};
            if (!fin)
                throw Closing{kProtocolError, "Fragmented control frame"};
            if (length > kControlLimit)
                throw Closing{kProtocolError, "Control frame over 125 bytes"};
            bool closed = false;
            readControl(opcode, static_cast<size_t>(length), mask, closed);
            if (closed)
                return nullptr;
            continue;
        }
        if (opcode == kOpContinuation) {
            if (!inMessage)
                throw Closing{kProtocolError, "Continuation without a message"};
        } else if (opcode == kOpText || opcode == kOpBinary) {
            if (inMessage)
                throw Closing{kProtocolError, "New message inside a fragmented one"};
            inMessage = true;
            text = opcode == kOpText;
            message_.clear();
        } else {
            throw Closing{kProtocolError, "Reserved opcode " + std::to_string(opcode)};
        }
        if (length > limit_ - message_.size())
            throw Closing{kTooBig, "Message over " + std::to_string(limit_) +
                                       " bytes; larger ones are announced with COMMANDSIZE"};
        for (size_t done = 0; done < length;) {
            const size_t step = std::min<size_t>(static_cast<size_t>(length) - done, kPayloadStep);
            const size_t at = message_.size();
            // Doubled up to the limit, so a large message is moved a few times at most.
            if (at + step > message_.capacity())
                message_.reserve(std::min(limit_, std::max(at + step, 2 * message_.capacity())));
            message_.resize(at + step);
            read(message_.data() + at, step, mask, done);
            done += step;
        }
        if (!fin)
            continue;
        if (text && !isValidUtf8(message_.data(), message_.size()))
            throw Closing{kInvalidData, "Text message is not UTF-8"};
        return &message_;
    }
}

void WebSocketReceiver::readControl(int opcode, size_t length, const uint8_t mask[4], bool& closed)
{
    uint8_t payload[kControlLimit];
    read(payload, length, mask, 0);
    if (opcode == kOpPing) {
        replies_.sendPong(payload, length);
    } else if (opcode == kOpClose) {
        if (length == 1)
            throw Closing{kProtocolError, "Close frame of one byte"};
        uint16_t code = 0;
        if (length >= 2) {
            code = static_cast<uint16_t>(payload[0] << 8 | payload[1]);
            if (!isValidCloseCode(code))
                throw Closing{kProtocolError, "Close status " + std::to_string(code) + " is not allowed"};
            if (!isValidUtf8(payload + 2, length - 2))
                throw Closing{kInvalidData, "Close reason is not UTF-8"};
        }
        close(code, "");
        closed = true;
    }
}

void WebSocketReceiver::read(uint8_t* into, size_t size, const uint8_t* mask, size_t at)
{
    size_t done = 0;
    while (done < size) {
        if (inBegin_ == inEnd_) {
            inBegin_ = inEnd_ = 0;
            // A large payload comes straight to its place, not through the input buffer.
            if (size - done >= in_.size()) {
                done += fill(into + done, size - done);
                continue;
            }
            inEnd_ = fill();
        }
        const size_t take = std::min(size - done, inEnd_ - inBegin_);
        std::copy_n(in_.data() + inBegin_, take, into + done);
        inBegin_ += take;
        done += take;
    }
    if (mask == nullptr)
        return;
    // Eight bytes at a time with the mask turned to this offset, then the rest one by one.
    uint8_t turned[8];
    for (size_t k = 0; k < 8; ++k)
        turned[k] = mask[(at + k) & 3];
    uint64_t word = 0;
    std::memcpy(&word, turned, sizeof word);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, into + i, sizeof bytes);
        bytes ^= word;
        std::memcpy(into + i, &bytes, sizeof bytes);
    }
    for (; i < size; ++i)
        into[i] ^= mask[(at + i) & 3];
}

size_t WebSocketReceiver::fill(uint8_t* into, size_t room)
{
    if (into == nullptr) {
        into = in_.data() + inEnd_;
        room = in_.size() - inEnd_;
    }
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= nextPing_) {
            replies_.sendPing();
            nextPing_ = now + timeouts_.pingInterval;
        }
        Clock::time_point until = std::min(nextPing_, lastHeard_ + timeouts_.idle);
        if (!started_)
            until = std::min(until, startDeadline_);
        const Clock::time_point stallDeadline = std::max(lastHeard_, holdingSince_) + timeouts_.stall;
        if (holding_)
            until = std::min(until, stallDeadline);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 60000)));
        if (ready > 0) {
            const ssize_t received = ::recv(fd_, into, room, 0);
            if (received > 0) {
                lastHeard_ = Clock::now();
                return static_cast<size_t>(received);
            }
            if (received == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                throw Gone{};
            continue;
        }
        if (ready < 0 && errno != EINTR)
            throw Gone{};
        // Only a socket with nothing to read is out of time: a page is not blamed for a long command.
        now = Clock::now();
        if (!started_ && now >= startDeadline_)
            throw Closing{kPolicy, "No MAINFILE or SHARE_SESSION within " + secondsText(timeouts_.start)};
        if (holding_ && now >= stallDeadline)
            throw Closing{kPolicy, "The announced message stalled: nothing received for " +
                                       secondsText(timeouts_.stall)};
        if (now >= lastHeard_ + timeouts_.idle)
            throw Closing{kPolicy, "Nothing received for " + secondsText(timeouts_.idle)};
    }
}

void WebSocketReceiver::close(uint16_t code, const std::string& reason)
{
    closeCode_ = code;
    closeReason_ = reason;
    replies_.sendClose(code, reason);
}

void WebSocketReceiver::drain()
{
    const Clock::time_point end = Clock::now() + kDrainTime;
    size_t drained = 0;
    uint8_t scrap[4096];
    while (drained < kDrainBytes) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        const ssize_t received = ::recv(fd_, scrap, sizeof(scrap), 0);
        if (received <= 0 && !(received < 0 && errno == EINTR))
            return;
        drained += static_cast<size_t>(std::max<ssize_t>(received, 0));
    }
}

std::vector<uint8_t> WebSocketReceiver::takePending()
{
    std::vector<uint8_t> pending(in_.begin() + static_cast<ptrdiff_t>(inBegin_), in_.begin() + static_cast<ptrdiff_t>(inEnd_));
    inBegin_ = inEnd_ = 0;
    return pending;
}
