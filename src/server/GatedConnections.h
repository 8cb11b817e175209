#pragma once

// The connections of the single-process server pass a ConnectionGate, as the pool's service does for all
// its workers: each connection's thread enters the gate when it starts and leaves it when it ends, and a
// thread of the gate's own closes the requests that run out of time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include "server/ConnectionGate.h"
#include "server/ServiceSettings.h"

class HandlerList;

class GatedConnections {
public:
    GatedConnections(const ServiceSettings& settings, HandlerList& handlers);
    // Stops the gate's thread; the connections have ended.
    ~GatedConnections();
    GatedConnections(const GatedConnections&) = delete;
    GatedConnections& operator=(const GatedConnections&) = delete;

    // Makes the server's connections: each passes the gate, then is an HTTP connection of params served
    // by handlers, or by refusals when the gate refused it (its request is still read, within its time).
    Poco::Net::TCPServerConnectionFactory::Ptr connectionFactory(Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                                                                 Poco::Net::HTTPRequestHandlerFactory::Ptr refusals,
                                                                 Poco::Net::HTTPServerParams::Ptr params);

    // From a connection's own thread, by its socket: the WebSocket is open, and the flag its writer sets
    // while a frame is being written (valid until the connection's end) is returned; the page sent its
    // first MAINFILE or SHARE_SESSION.
    std::atomic<uint8_t>* upgraded(int fd);
    void started(int fd);
    // Connections the gate closed to make room whose handlers have not yet gone: the connection cap does
    // not count them.
    int32_t leaving();
    // A shutdown: every connection still open is cut, its socket shut down.
    void cutAll();

private:
    class Connection;
    class Factory;
    struct Entry {
        int fd = -1;      // the gate's own descriptor of the socket: it shuts down and answers through it
        int socket = -1;  // the connection's descriptor, by which its handlers find it
        bool leaving = false;
        std::atomic<uint8_t> sending{0};
    };

    // The connection of socket fd comes in, the gate acting on it through gateFd; false when it is refused.
    bool enter(int fd, int gateFd, uint64_t& id);
    void leave(uint64_t id);
    void watch();

    const int32_t maxConnections_;
    HandlerList& handlers_;
    std::mutex lock_;
    std::condition_variable changed_;
    ConnectionGate gate_;
    std::unordered_map<uint64_t, Entry> entries_;
    std::unordered_map<int, uint64_t> ids_;
    uint64_t nextId_ = 0;
    int32_t leaving_ = 0;
    bool stopping_ = false;
    std::vector<uint64_t> expired_;
    std::thread watcher_;
};
