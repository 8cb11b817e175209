#pragma once

// The service's worker processes. Each serves the sessions of the connections it is handed: the engine's
// software rasteriser draws one frame at a time per process, so sessions in several processes draw side by
// side. The service accepts every connection itself and hands it, before reading a byte, to the worker with
// the fewest; it counts the connections against the service's cap, restarts a worker that dies (waiting
// longer after each quick death) and tells that worker's pages with a close frame. A worker that has held a
// session and then had no connection for a while is retired and a fresh one started in its place, so that
// the service comes back to its figures after a load: the service alone decides, as it knows every worker's
// connections, and hands none to a worker it retires.
// Workers are forked from the service, which has made what every session only reads (the engine's class
// tables, the relocated code of the program and its libraries) before the first: they share those pages
// until one writes them, so an idle worker holds little of its own.

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/ConnectionGate.h"
#include "server/PoolMessage.h"
#include "server/ServiceSettings.h"

class WorkerPool {
public:
    // The exit status of a worker that ran out of memory.
    static constexpr int kExitOutOfMemory = 71;
    // The exit status of a service or worker that cannot start.
    static constexpr int kExitStartFailed = 70;

    // What a worker process runs: given its number (from 1) and the port the service bound, with its socket
    // to the service at kWorkerSocketFd and the table of sends at kWorkerTableFd, it serves and answers its
    // exit status. It starts with no signal blocked or handled and no other descriptor of the service's.
    using WorkerMain = std::function<int(int32_t worker, uint16_t port)>;

    // listening is the service's socket.
    WorkerPool(const ServiceSettings& settings, WorkerMain workerMain, int listening, uint16_t port);
    // Workers still running are killed and waited for.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts the workers and serves until one of stopSignals (blocked by the caller) arrives; then asks the
    // workers to end, waits for them a few seconds at most, and returns.
    void run(const sigset_t& stopSignals);

    // The cores this process may run on.
    static int32_t usableCores();

private:
    using Clock = std::chrono::steady_clock;
    struct Worker {
        pid_t pid = -1;
        UniqueFd control;
        int32_t connections = 0;
        Clock::time_point startedAt;
        Clock::time_point restartAt;
        std::chrono::milliseconds backoff{0};
        // A session was opened here since the start.
        bool hosted = false;
        // Since when the worker has had no connection.
        Clock::time_point idleSince;
        // Told to end; killed if it has not by retireBy.
        bool retiring = false;
        Clock::time_point retireBy;
    };
    struct Connection {
        UniqueFd fd;
        size_t worker = 0;
        uint32_t slot = 0;
        bool upgraded = false;
        // Counted against Service.maxConnections: admitted and not closed by the service.
        bool holdsSlot = false;
        // Of the budget of announced messages.
        int64_t messageBytes = 0;
    };

    bool start(size_t index);
    // In the forked process of worker index: sets up its descriptors and signals and runs it.
    [[noreturn]] void becomeWorker(size_t index, int socket, pid_t service);
    void accept();
    // The live worker with the fewest connections, of those not retiring; workers_.size() when there is none.
    size_t leastLoaded() const;
    // Whether worker index lives and takes connections.
    bool open(size_t index) const { return workers_[index].pid > 0 && !workers_[index].retiring; }
    // Sends message to worker index; false when it does not take it.
    bool tell(size_t index, const PoolMessage& message, int fd = -1);
    void answer(size_t index, const PoolMessage& question, bool yes);
    bool handOver(uint64_t token, Connection& connection, uint32_t flags, const PoolMessage* move);
    void receive(size_t index);
    void workerEnded(size_t index, int status);
    void closeConnection(uint64_t token);
    // Closes a connection the gate let go: a request out of time gets 408, an open WebSocket without a
    // session close 1008; the worker then ends it.
    void cut(uint64_t token);
    // Cuts the requests out of time; the time until the next is due, -1 when none is.
    int expireRequests(Clock::time_point now);
    // One connection fewer in worker index.
    void dropConnection(size_t index);
    // Retires the workers idle long enough and kills those that were retired and have not ended; the time
    // until the next of these is due, -1 when none is.
    int retireIdle(Clock::time_point now);
    void stopWorkers();

    const ServiceSettings settings_;
    const WorkerMain workerMain_;
    const int listening_;
    const uint16_t port_;
    UniqueFd table_;
    uint8_t* sending_ = nullptr;
    std::vector<Worker> workers_;
    std::unordered_map<uint64_t, Connection> connections_;
    std::vector<uint32_t> freeSlots_;
    // Which worker holds each session, by the session's id bytes.
    std::map<std::array<uint8_t, 16>, size_t> sessions_;
    uint64_t nextToken_ = 0;
    int64_t messageBytes_ = 0;
    ConnectionGate gate_;
    // The connections that hold a slot.
    int32_t heldSlots_ = 0;
    std::vector<uint64_t> expired_;
};
