#pragma once

// The connections of a server that have no session yet, from their arrival to their first MAINFILE or
// SHARE_SESSION, so that slow or silent ones cannot keep new pages out: a request must be complete within
// the request timeout of the connection's arrival, whatever the pace of its bytes, and connections without a
// session hold at most half of the connection slots. A new connection that finds no room takes the place of
// the oldest one without a session, if that one has waited longer than a real page ever does before its
// first command; else it is refused. A connection's times run from when its server begins to read it, so
// that the time the service takes to hand it on or to start a worker never counts against the page. The
// gate only decides; its owner closes the connections it names.

#include <chrono>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

class ConnectionGate {
public:
    using Clock = std::chrono::steady_clock;
    // A page sends its first command within milliseconds of its upgrade; a connection without a session
    // that is older than this is taken to be idle.
    static constexpr std::chrono::milliseconds kGrace{1000};
    // The close frame of a WebSocket whose place goes to a new connection.
    static constexpr uint16_t kDisplacedCode = 1008;
    static constexpr std::string_view kDisplacedReason = "No MAINFILE or SHARE_SESSION: the place goes to a new page";
    // The close frame of a page whose session ended for want of memory or with its process.
    static constexpr uint16_t kInternalErrorCode = 1011;

    struct Admission {
        bool admitted = false;
        // A connection to close to make room, 0 for none, and whether its WebSocket is open.
        uint64_t displaced = 0;
        bool displacedUpgraded = false;
    };

    ConnectionGate(std::chrono::milliseconds requestTimeout, int32_t maxConnections);

    // Answers a request that ran out of time with 408, as far as the socket takes it without waiting.
    static void sendRequestTimeout(int fd);
    // A close frame of the server's own on an open WebSocket, for one whose connection cannot send it; the
    // caller makes sure that no frame stands half-written on the socket. reason is cut to 123 bytes.
    static void sendClose(int fd, uint16_t code, std::string_view reason);

    // Connection id (ids grow with arrival) comes in; slotsFull says that every connection slot is taken
    // without it. A refused connection stays here until its request is complete or out of time, which for
    // it is the grace: its request is read only to be answered 503, and a page sends one at once.
    Admission admit(uint64_t id, bool slotsFull, Clock::time_point now);
    // The connection's server began to read it: its request time and its grace run from now. Until then
    // it is neither out of time nor idle.
    void reading(uint64_t id, Clock::time_point now);
    // The request was read and the WebSocket opened: the request timeout no longer applies.
    void upgraded(uint64_t id);
    // The connection has a session (or has ended): it leaves the gate.
    void remove(uint64_t id);
    // Appends the connections whose request is out of time to expired and lets them go from the gate.
    void takeExpired(Clock::time_point now, std::vector<uint64_t>& expired);
    // When takeExpired has the next one; Clock::time_point::max() when none is due.
    Clock::time_point nextDeadline() const;
    // The connections without a session that were admitted.
    int32_t waiting() const { return admitted_; }

private:
    struct Entry {
        // From reading(); max() until then.
        Clock::time_point arrival = Clock::time_point::max();
        Clock::time_point deadline = Clock::time_point::max();
        bool upgraded = false;
        bool admitted = false;
    };

    const std::chrono::milliseconds requestTimeout_;
    const int32_t share_;
    // By id, so from the oldest.
    std::map<uint64_t, Entry> entries_;
    int32_t admitted_ = 0;
};
