#include "server/WorkerPool.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "server/ServerLog.h"

namespace {

// A worker that dies sooner than this after its start waits twice as long as the last time before the next
// one, from the first wait up to the last; one that lived longer is restarted after the first wait.
constexpr std::chrono::seconds kSteadyLife{10};
constexpr std::chrono::milliseconds kFirstRestartWait{250};
constexpr std::chrono::milliseconds kLongestRestartWait{30000};
// Workers get this long to close their pages and end before they are killed.
constexpr std::chrono::seconds kStopWait{12};
constexpr std::chrono::seconds kSendWait{5};

std::string exitText(int status)
{
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) == WorkerPool::kExitOutOfMemory)
        return "exit status " + std::to_string(WEXITSTATUS(status)) + " (out of memory)";
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The wait of poll until next: -1 for none, at most a minute.
int millisecondsUntil(std::chrono::steady_clock::time_point next, std::chrono::steady_clock::time_point now)
{
    if (next == std::chrono::steady_clock::time_point::max())
        return -1;
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    return static_cast<int>(std::clamp<int64_t>(until.count(), 0, 60000));
}

}  // namespace

WorkerPool::WorkerPool(const ServiceSettings& settings, WorkerMain workerMain, int listening, uint16_t port)
    : settings_(settings),
      workerMain_(std::move(workerMain)),
      listening_(listening),
      port_(port),
      table_(::memfd_create("telvora-sends", MFD_CLOEXEC)),
      workers_(static_cast<size_t>(std::max(settings.workers, 1))),
      gate_(std::chrono::seconds(settings.requestTimeout), settings.maxConnections)
{
    if (!table_ || ::ftruncate(table_.get(), ServiceSettings::kServerThreads) != 0)
        throw std::runtime_error(std::string("cannot make the workers' table: ") + std::strerror(errno));
    void* mapped = ::mmap(nullptr, ServiceSettings::kServerThreads, PROT_READ | PROT_WRITE, MAP_SHARED,
                          table_.get(), 0);
    if (mapped == MAP_FAILED)
        throw std::runtime_error(std::string("cannot map the workers' table: ") + std::strerror(errno));
    sending_ = static_cast<uint8_t*>(mapped);
    for (uint32_t slot = ServiceSettings::kServerThreads; slot > 0; --slot)
        freeSlots_.push_back(slot - 1);
}

WorkerPool::~WorkerPool()
{
    for (Worker& worker : workers_) {
        if (worker.pid > 0) {
            ::kill(worker.pid, SIGKILL);
            ::waitpid(worker.pid, nullptr, 0);
        }
    }
    connections_.clear();
    if (sending_ != nullptr)
        ::munmap(sending_, ServiceSettings::kServerThreads);
}

int32_t WorkerPool::usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof(cores), &cores) != 0)
        return 1;
    return std::max(CPU_COUNT(&cores), 1);
}

bool WorkerPool::start(size_t index)
{
    Worker& worker = workers_[index];
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    UniqueFd mine(pair[0]);
    UniqueFd theirs(pair[1]);
    const pid_t service = ::getpid();
    // Nothing buffered in the service's streams is written again by the worker.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeWorker(index, theirs.get(), service);
    worker.startedAt = Clock::now();
    if (pid < 0) {
        ServerLog::write("Worker " + std::to_string(index + 1) + " cannot start: " + std::strerror(errno),
                         Poco::Message::PRIO_ERROR);
        worker.backoff = std::min(std::max(worker.backoff * 2, kFirstRestartWait), kLongestRestartWait);
        worker.restartAt = worker.startedAt + worker.backoff;
        return false;
    }
    // A worker that takes no message for this long is stuck: it is killed rather than stop the service.
    const timeval sendWait{kSendWait.count(), 0};
    setsockopt(mine.get(), SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof(sendWait));
    worker.pid = pid;
    worker.control = std::move(mine);
    worker.connections = 0;
    worker.hosted = false;
    worker.retiring = false;
    worker.idleSince = worker.startedAt;
    ServerLog::write("Worker " + std::to_string(index + 1) + " started, process " + std::to_string(pid));
    return true;
}

void WorkerPool::becomeWorker(size_t index, int socket, pid_t service)
{
    // A worker outlives no service.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != service)
        std::_Exit(kExitStartFailed);
    // The service's log file is let go before its descriptor closes below; the worker's first line opens
    // the file again.
    ServerLog::closeFile();
    // Its socket and the table at their numbers (through numbers above both, which neither holds), and
    // nothing else of the service's: its listening socket, connections and other workers' sockets.
    const int socketCopy = ::fcntl(socket, F_DUPFD, kWorkerTableFd + 1);
    const int tableCopy = ::fcntl(table_.get(), F_DUPFD, kWorkerTableFd + 1);
    if (socketCopy < 0 || tableCopy < 0 || ::dup2(socketCopy, kWorkerSocketFd) < 0 ||
        ::dup2(tableCopy, kWorkerTableFd) < 0)
        std::_Exit(kExitStartFailed);
    ::close_range(kWorkerTableFd + 1, ~0U, 0);
    for (const int signal : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE})
        ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    int status = kExitStartFailed;
    try {
        status = workerMain_(static_cast<int32_t>(index + 1), port_);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "%s\n", exception.what());
    }
    // The service's objects, copied with the process, are not the worker's to destroy.
    std::fflush(nullptr);
    std::_Exit(status);
}

size_t WorkerPool::leastLoaded() const
{
    size_t best = workers_.size();
    for (size_t i = 0; i < workers_.size(); ++i) {
        if (open(i) && (best == workers_.size() || workers_[i].connections < workers_[best].connections))
            best = i;
    }
    return best;
}

void WorkerPool::accept()
{
    UniqueFd fd(::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd)
        return;
    const size_t worker = leastLoaded();
    // Past the cap and its spare connections, which get their refusal, a connection is closed at once.
    if (worker == workers_.size() || freeSlots_.empty())
        return;
    const uint64_t token = ++nextToken_;
    const ConnectionGate::Admission admission =
        gate_.admit(token, heldSlots_ >= settings_.maxConnections, Clock::now());
    if (admission.displaced != 0)
        cut(admission.displaced);
    Connection& connection = connections_[token];
    connection.fd = std::move(fd);
    connection.worker = worker;
    connection.slot = freeSlots_.back();
    connection.holdsSlot = admission.admitted;
    heldSlots_ += admission.admitted ? 1 : 0;
    freeSlots_.pop_back();
    ++workers_[worker].connections;
    // A refused connection is answered 503 once its request is read.
    if (!handOver(token, connection, admission.admitted ? 0 : PoolMessage::kRefused, nullptr))
        closeConnection(token);
}

void WorkerPool::cut(uint64_t token)
{
    const auto found = connections_.find(token);
    if (found == connections_.end())
        return;
    Connection& connection = found->second;
    if (connection.holdsSlot) {
        connection.holdsSlot = false;
        --heldSlots_;
    }
    if (!connection.upgraded) {
        ConnectionGate::sendRequestTimeout(connection.fd.get());
    } else if (sending_[connection.slot] == 0) {
        ConnectionGate::sendClose(connection.fd.get(), ConnectionGate::kDisplacedCode,
                                  ConnectionGate::kDisplacedReason);
    }
    // The worker sees the end of the connection and ends it as usual.
    ::shutdown(connection.fd.get(), SHUT_RDWR);
}

int WorkerPool::expireRequests(Clock::time_point now)
{
    expired_.clear();
    gate_.takeExpired(now, expired_);
    for (const uint64_t token : expired_)
        cut(token);
    const Clock::time_point next = gate_.nextDeadline();
    return millisecondsUntil(next, now);
}

bool WorkerPool::handOver(uint64_t token, Connection& connection, uint32_t flags, const PoolMessage* move)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::Connection;
    message.flags = flags;
    message.token = token;
    message.slot = connection.slot;
    if (move != nullptr) {
        message.id = move->id;
        message.bytes = move->bytes;
    }
    return tell(connection.worker, message, connection.fd.get());
}

bool WorkerPool::tell(size_t index, const PoolMessage& message, int fd)
{
    Worker& worker = workers_[index];
    if (sendPoolMessage(worker.control.get(), message, fd))
        return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        ServerLog::write("Worker " + std::to_string(index + 1) + " takes no messages: killed",
                         Poco::Message::PRIO_ERROR);
        ::kill(worker.pid, SIGKILL);
    }
    return false;
}

void WorkerPool::answer(size_t index, const PoolMessage& question, bool yes)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::Answer;
    message.question = question.question;
    message.flags = yes ? PoolMessage::kYes : 0;
    tell(index, message);
}

void WorkerPool::closeConnection(uint64_t token)
{
    const auto found = connections_.find(token);
    if (found == connections_.end())
        return;
    messageBytes_ -= found->second.messageBytes;
    heldSlots_ -= found->second.holdsSlot ? 1 : 0;
    gate_.remove(token);
    sending_[found->second.slot] = 0;
    freeSlots_.push_back(found->second.slot);
    dropConnection(found->second.worker);
    connections_.erase(found);
}

void WorkerPool::dropConnection(size_t index)
{
    if (--workers_[index].connections == 0)
        workers_[index].idleSince = Clock::now();
}

int WorkerPool::retireIdle(Clock::time_point now)
{
    const std::chrono::seconds idleTime(settings_.workerIdleSeconds);
    Clock::time_point next = Clock::time_point::max();
    for (size_t i = 0; i < workers_.size(); ++i) {
        Worker& worker = workers_[i];
        if (worker.pid <= 0)
            continue;
        if (worker.retiring) {
            if (now >= worker.retireBy) {
                ServerLog::write("Worker " + std::to_string(i + 1) + " does not end when retired: killed",
                                 Poco::Message::PRIO_ERROR);
                ::kill(worker.pid, SIGKILL);
                worker.retireBy = Clock::time_point::max();
            }
            next = std::min(next, worker.retireBy);
            continue;
        }
        if (idleTime.count() == 0 || !worker.hosted || worker.connections > 0)
            continue;
        if (now - worker.idleSince < idleTime) {
            next = std::min(next, worker.idleSince + idleTime);
            continue;
        }
        // No connection is counted here and none is handed here from now on; the worker ends unless a
        // thread of a connection that moved away still runs there.
        worker.retiring = true;
        worker.retireBy = now + kStopWait;
        next = std::min(next, worker.retireBy);
        PoolMessage message;
        message.kind = PoolMessage::Kind::Retire;
        tell(i, message);
    }
    return millisecondsUntil(next, now);
}

void WorkerPool::receive(size_t index)
{
    PoolMessage message;
    const int received = receivePoolMessage(workers_[index].control.get(), message);
    if (received <= 0) {
        if (received < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // The worker closed its side: it is ending or has ended.
        int status = 0;
        ::kill(workers_[index].pid, SIGKILL);
        ::waitpid(workers_[index].pid, &status, 0);
        workerEnded(index, status);
        return;
    }
    const auto connection = connections_.find(message.token);
    const bool owned = connection != connections_.end() && connection->second.worker == index;
    switch (message.kind) {
    case PoolMessage::Kind::Reading:
        if (owned)
            gate_.reading(message.token, Clock::now());
        break;
    case PoolMessage::Kind::Upgraded:
        if (owned) {
            connection->second.upgraded = true;
            gate_.upgraded(message.token);
        }
        break;
    case PoolMessage::Kind::Started:
        if (owned)
            gate_.remove(message.token);
        break;
    case PoolMessage::Kind::Ended:
        // A connection that moved on is the new worker's to end.
        if (owned)
            closeConnection(message.token);
        break;
    case PoolMessage::Kind::SessionOpened:
        sessions_[message.id] = index;
        workers_[index].hosted = true;
        break;
    case PoolMessage::Kind::SessionClosed: {
        const auto session = sessions_.find(message.id);
        if (session != sessions_.end() && session->second == index)
            sessions_.erase(session);
        break;
    }
    case PoolMessage::Kind::FindSession: {
        const auto session = sessions_.find(message.id);
        // The sessions of a retiring worker have ended: it has no connection left.
        answer(index, message, session != sessions_.end() && session->second != index && open(session->second));
        break;
    }
    case PoolMessage::Kind::TakeMessageBytes: {
        const bool fits = owned && settings_.messageFits(message.size, messageBytes_);
        if (fits) {
            messageBytes_ += message.size;
            connection->second.messageBytes += message.size;
        }
        answer(index, message, fits);
        break;
    }
    case PoolMessage::Kind::GiveMessageBytes:
        if (owned) {
            const int64_t given = std::clamp<int64_t>(message.size, 0, connection->second.messageBytes);
            connection->second.messageBytes -= given;
            messageBytes_ -= given;
        }
        break;
    case PoolMessage::Kind::Move: {
        if (!owned)
            break;
        // A session that ended meanwhile: the worker with the fewest connections tells the page so.
        const auto session = sessions_.find(message.id);
        const size_t target =
            session != sessions_.end() && open(session->second) ? session->second : leastLoaded();
        if (target == workers_.size()) {
            closeConnection(message.token);
            break;
        }
        dropConnection(index);
        ++workers_[target].connections;
        connection->second.worker = target;
        if (!handOver(message.token, connection->second, PoolMessage::kMoved, &message))
            closeConnection(message.token);
        break;
    }
    case PoolMessage::Kind::Staying:
        // Asked again once it has been idle long enough once more.
        if (workers_[index].retiring) {
            workers_[index].retiring = false;
            workers_[index].idleSince = Clock::now();
        }
        break;
    default:
        break;
    }
}

void WorkerPool::workerEnded(size_t index, int status)
{
    Worker& worker = workers_[index];
    if (worker.retiring && worker.connections == 0) {
        // A planned end: the fresh worker starts at once.
        ServerLog::write("Worker " + std::to_string(index + 1) + " (process " + std::to_string(worker.pid) +
                         ") retired after " + std::to_string(settings_.workerIdleSeconds) +
                         " s without a connection");
        worker.pid = -1;
        worker.control.reset();
        worker.retiring = false;
        std::erase_if(sessions_, [index](const auto& session) { return session.second == index; });
        worker.backoff = std::chrono::milliseconds(0);
        worker.restartAt = Clock::now();
        return;
    }
    ServerLog::write("Worker " + std::to_string(index + 1) + " (process " + std::to_string(worker.pid) +
                         ") ended with " + exitText(status) + "; its " + std::to_string(worker.connections) +
                         " connections are closed",
                     Poco::Message::PRIO_ERROR);
    worker.pid = -1;
    worker.control.reset();
    const bool outOfMemory = WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory;
    std::vector<uint64_t> lost;
    for (auto& [token, connection] : connections_) {
        if (connection.worker != index)
            continue;
        // Told so, unless a frame of the worker may stand half-written on the socket.
        if (connection.upgraded && sending_[connection.slot] == 0)
            ConnectionGate::sendClose(connection.fd.get(), ConnectionGate::kInternalErrorCode,
                                      outOfMemory ? "Session process ran out of memory" : "Session process ended");
        ::shutdown(connection.fd.get(), SHUT_WR);
        lost.push_back(token);
    }
    for (const uint64_t token : lost)
        closeConnection(token);
    std::erase_if(sessions_, [index](const auto& session) { return session.second == index; });
    const Clock::time_point now = Clock::now();
    worker.backoff = now - worker.startedAt >= kSteadyLife
                         ? kFirstRestartWait
                         : std::min(std::max(worker.backoff * 2, kFirstRestartWait), kLongestRestartWait);
    worker.restartAt = now + worker.backoff;
}

void WorkerPool::run(const sigset_t& stopSignals)
{
    sigset_t watched = stopSignals;
    sigaddset(&watched, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    UniqueFd signals(::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals)
        throw std::runtime_error(std::string("cannot watch signals: ") + std::strerror(errno));
    for (size_t i = 0; i < workers_.size(); ++i)
        start(i);
    std::vector<pollfd> watches;
    std::vector<size_t> watchedWorkers;
    for (;;) {
        watches.assign({{signals.get(), POLLIN, 0}});
        watchedWorkers.clear();
        int wait = -1;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < workers_.size(); ++i) {
            if (workers_[i].pid > 0) {
                watches.push_back({workers_[i].control.get(), POLLIN, 0});
                watchedWorkers.push_back(i);
            } else {
                const auto until = std::chrono::ceil<std::chrono::milliseconds>(workers_[i].restartAt - now);
                const int ms = static_cast<int>(std::clamp<int64_t>(until.count(), 0, 60000));
                wait = wait < 0 ? ms : std::min(wait, ms);
            }
        }
        for (const int due : {retireIdle(now), expireRequests(now)}) {
            if (due >= 0)
                wait = wait < 0 ? due : std::min(wait, due);
        }
        // While no worker takes connections, they wait in the listening queue.
        const bool accepting = leastLoaded() < workers_.size();
        if (accepting)
            watches.push_back({listening_, POLLIN, 0});
        if (::poll(watches.data(), watches.size(), wait) < 0 && errno != EINTR)
            break;
        if ((watches[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            bool stop = false;
            while (::read(signals.get(), &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info)))
                stop = stop || info.ssi_signo != SIGCHLD;
            if (stop)
                break;
            for (size_t i = 0; i < workers_.size(); ++i) {
                int status = 0;
                if (workers_[i].pid > 0 && ::waitpid(workers_[i].pid, &status, WNOHANG) == workers_[i].pid)
                    workerEnded(i, status);
            }
        }
        for (size_t w = 0; w < watchedWorkers.size(); ++w) {
            const size_t i = watchedWorkers[w];
            if (workers_[i].pid > 0 && (watches[w + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                receive(i);
        }
        if (accepting && (watches.back().revents & POLLIN) != 0)
            accept();
        const Clock::time_point later = Clock::now();
        for (size_t i = 0; i < workers_.size(); ++i) {
            if (workers_[i].pid <= 0 && workers_[i].restartAt <= later)
                start(i);
        }
    }
    stopWorkers();
}

void WorkerPool::stopWorkers()
{
    for (const Worker& worker : workers_) {
        if (worker.pid > 0)
            ::kill(worker.pid, SIGTERM);
    }
    const Clock::time_point deadline = Clock::now() + kStopWait;
    for (;;) {
        bool running = false;
        for (Worker& worker : workers_) {
            if (worker.pid > 0 && ::waitpid(worker.pid, nullptr, WNOHANG) == worker.pid)
                worker.pid = -1;
            running = running || worker.pid > 0;
        }
        if (!running || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The destructor kills what is left.
}
