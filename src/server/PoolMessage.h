#pragma once

// What the service and one of its worker processes tell each other, one message a packet over a
// SOCK_SEQPACKET Unix socket. The message that hands a connection over carries the connection's socket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// An owned file descriptor, closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A worker process gets its socket to the service and the table of sends under way as these descriptors.
constexpr int kWorkerSocketFd = 3;
constexpr int kWorkerTableFd = 4;

struct PoolMessage {
    enum class Kind : uint32_t {
        // To a worker: a connection to serve (fd), new or moved from another worker.
        Connection = 1,
        // From a worker: the connection's WebSocket handshake is done.
        Upgraded,
        // From a worker: the worker is done with the connection.
        Ended,
        // From a worker: a session (id) began or ended there.
        SessionOpened,
        SessionClosed,
        // From a worker: which worker holds session id? The answer says kYes when another one does.
        FindSession,
        // To a worker: the answer to a question.
        Answer,
        // From a worker: the connection, its own session ended, joins session id in the worker that holds
        // it; bytes are what the worker has read of it and not yet handled.
        Move,
        // From a worker: the connection takes size bytes of the budget of announced messages (answered
        // kYes when they fit), or gives them back.
        TakeMessageBytes,
        GiveMessageBytes,
        // To a worker that the service counts no connection of and hands none any more: end now. A worker
        // that still serves one answers Staying and goes on.
        Retire,
        Staying,
        // From a worker: the connection has sent its first MAINFILE or SHARE_SESSION.
        Started,
        // From a worker: the worker begins to read the connection's request; its request time runs from
        // here, not from the service's accept.
        Reading,
    };
    // Connection: the server is full, "/ws" is refused.
    static constexpr uint32_t kRefused = 1;
    // Connection: an open WebSocket that joins session id.
    static constexpr uint32_t kMoved = 2;
    // Answer: yes.
    static constexpr uint32_t kYes = 4;
    // The most bytes a message carries.
    static constexpr size_t kMaxBytes = 65536;

    Kind kind = Kind::Connection;
    uint32_t flags = 0;
    // The service's number for the connection, the same in every worker it passes through.
    uint64_t token = 0;
    // The connection's place in the table of sends under way.
    uint32_t slot = 0;
    int64_t size = 0;
    // The number of a question of a worker and of its answer.
    uint64_t question = 0;
    std::array<uint8_t, 16> id{};
    std::vector<uint8_t> bytes;
    UniqueFd fd;
};

// Sends message, with fd when it is not -1; false when the socket is gone or full.
bool sendPoolMessage(int socket, const PoolMessage& message, int fd = -1);
// Receives one message: 1, 0 when the other side has closed, -1 on an error (errno) or a malformed packet.
int receivePoolMessage(int socket, PoolMessage& message);
