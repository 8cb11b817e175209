#pragma once

// The page's side of a WebSocket connection, read frame by frame from the socket: data messages are put
// together from their fragments within a size limit, pings answered and close frames echoed; a protocol
// fault closes the connection with its status code. While it waits for bytes it pings the page at an
// interval, and it closes a connection that stays silent too long or never starts its session.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class WebSocketReceiver {
public:
    // Leaves the bytes a resize adds unset: a message's bytes are received over them at once.
    template <class T>
    struct UnsetAllocator : std::allocator<T> {
        UnsetAllocator() = default;
        template <class U>
        UnsetAllocator(const UnsetAllocator<U>&) noexcept
        {
        }
        template <class U>
        void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>)
        {
            ::new (static_cast<void*>(place)) U;
        }
        template <class U, class... Arguments>
        void construct(U* place, Arguments&&... arguments)
        {
            ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
        }
    };
    using Message = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

    // Status codes of the closing frames the receiver sends.
    static constexpr uint16_t kNormal = 1000;
    static constexpr uint16_t kProtocolError = 1002;
    static constexpr uint16_t kInvalidData = 1007;
    static constexpr uint16_t kPolicy = 1008;
    static constexpr uint16_t kTooBig = 1009;

    // The frames the receiver sends on its own; a failed send throws the network library's exception or
    // does nothing.
    class Replies {
    public:
        virtual void sendPong(const uint8_t* data, size_t size) = 0;
        virtual void sendPing() = 0;
        // code 0 sends a close frame without status.
        virtual void sendClose(uint16_t code, const std::string& reason) = 0;

    protected:
        ~Replies() = default;
    };

    struct Timeouts {
        // Until markStarted.
        std::chrono::milliseconds start{60000};
        // The longest time without a byte from the page.
        std::chrono::milliseconds idle{60000};
        std::chrono::milliseconds pingInterval{20000};
        // The longest time without a byte while an announced room is held.
        std::chrono::milliseconds stall{10000};
    };

    // fd is the connected socket, only read here; pending holds bytes already read from it after the
    // request.
    WebSocketReceiver(int fd, std::vector<uint8_t> pending, Replies& replies, const Timeouts& timeouts);

    // The next whole data message, text or binary, valid until the next call; null once the connection
    // has ended (closing handshake, a fault closed with its code, a timeout, or the page went away).
    const Message* next();
    // The size the next message may reach; a smaller limit also frees a large message's buffer.
    void setMessageLimit(size_t bytes);
    // Whether the connection holds an announced room: it keeps it only while bytes arrive, and loses the
    // connection (1008) after the stall time without one.
    void holdRoom(bool holding);
    // The session has begun (a world or a joined session): the start timeout no longer applies.
    void markStarted() { started_ = true; }
    // The bytes read from the socket and not yet taken into a message; the receiver has none left after.
    std::vector<uint8_t> takePending();
    // The status of the closing frame sent, 0 when the connection ended without one.
    uint16_t closeCode() const { return closeCode_; }
    const std::string& closeReason() const { return closeReason_; }

    // Whether bytes are UTF-8 without an over-long form, a surrogate or a value above U+10FFFF.
    static bool isValidUtf8(const uint8_t* bytes, size_t size);
    // Close statuses a peer may send: 1000-1003, 1007-1014 and 3000-4999.
    static bool isValidCloseCode(uint16_t code);

private:
    struct Closing;
    struct Gone {};
    using Clock = std::chrono::steady_clock;

    const Message* readMessage();
    void readControl(int opcode, size_t length, const uint8_t mask[4], bool& closed);
    // Copies size bytes of the socket to into, unmasked with mask from the payload offset at.
    void read(uint8_t* into, size_t size, const uint8_t* mask = nullptr, size_t at = 0);
    // Waits until bytes have come in and receives up to room of them to into: the input buffer's free end
    // unless given; the number received. Throws Closing on a timeout and Gone when the page went away.
    size_t fill(uint8_t* into = nullptr, size_t room = 0);
    void close(uint16_t code, const std::string& reason);
    // Takes in what the page still sends after the closing frame for a moment, so the close frame is not
    // lost to a reset when the socket closes over unread bytes.
    void drain();

    int fd_;
    Replies& replies_;
    Timeouts timeouts_;
    std::vector<uint8_t> in_;
    size_t inBegin_ = 0;
    size_t inEnd_ = 0;
    Message message_;
    size_t limit_ = 4096;
    bool started_ = false;
    bool holding_ = false;
    bool ended_ = false;
    uint16_t closeCode_ = 0;
    std::string closeReason_;
    Clock::time_point startDeadline_;
    Clock::time_point lastHeard_;
    Clock::time_point holdingSince_;
    Clock::time_point nextPing_;
};
