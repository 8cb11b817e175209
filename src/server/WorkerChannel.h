#pragma once

// A worker process's side of the service's pool: takes the connections the service hands over on its
// socket, serves each on a thread of its own as the single-process server would, and tells the service
// what it needs to know: handshakes done, connections ended, sessions begun and ended. A connection that
// joins a session held by another worker moves there through the service.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <Poco/UUID.h>

#include "server/PoolMessage.h"
#include "server/ServiceSettings.h"

class HandlerList;

class WorkerChannel {
public:
    // The service's socket, and the table of sends under way (ServiceSettings::kServerThreads bytes) that
    // the service maps too.
    WorkerChannel(UniqueFd socket, UniqueFd table, HandlerList& handlers, const ServiceSettings& settings,
                  uint16_t port);
    ~WorkerChannel();
    WorkerChannel(const WorkerChannel&) = delete;
    WorkerChannel& operator=(const WorkerChannel&) = delete;

    // Starts taking connections; when the service goes away, or retires this worker while it serves no
    // connection, onGone is called (on the channel's thread).
    void start(void (*onGone)());

    void reading(uint64_t token);
    void upgraded(uint64_t token);
    void started(uint64_t token);
    void ended(uint64_t token);
    void sessionOpened(const Poco::UUID& id);
    void sessionClosed(const Poco::UUID& id);
    // Whether another worker holds session id; false too when the service does not answer in time.
    bool heldElsewhere(const Poco::UUID& id);
    // The budget of announced messages, kept by the service for all workers together: takes bytes for the
    // connection, or nothing and false when they do not fit (or the service does not answer in time).
    bool takeMessageBytes(uint64_t token, int64_t bytes);
    void giveMessageBytes(uint64_t token, int64_t bytes);
    // Hands the connection on to the worker that holds id; this worker is then done with it.
    void move(uint64_t token, const Poco::UUID& id, std::vector<uint8_t> pending);
    // The connection's flag in the table: set while a frame is being written, so that the service knows
    // whether it may end the connection with a frame of its own.
    std::atomic<uint8_t>* sendFlag(uint32_t slot);

private:
    void readLoop(void (*onGone)());
    void serve(PoolMessage message);
    void send(const PoolMessage& message);
    // Sends question and waits for the service's answer: yes or no.
    bool ask(PoolMessage& question);

    UniqueFd socket_;
    UniqueFd tableFd_;
    std::atomic<uint8_t>* table_ = nullptr;
    HandlerList& handlers_;
    const ServiceSettings settings_;
    uint16_t port_;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable answered_;
    uint64_t nextQuestion_ = 0;
    std::set<uint64_t> asking_;
    std::unordered_map<uint64_t, bool> answers_;
    // Connections handed over whose threads have not ended.
    std::atomic<int32_t> serving_{0};
};
