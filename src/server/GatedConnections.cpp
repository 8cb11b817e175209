#include "server/GatedConnections.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnection.h>

#include "server/HandlerList.h"

class GatedConnections::Connection final : public Poco::Net::TCPServerConnection {
public:
    Connection(const Poco::Net::StreamSocket& socket, GatedConnections& gate,
               const Poco::Net::HTTPRequestHandlerFactory::Ptr& handlers,
               const Poco::Net::HTTPRequestHandlerFactory::Ptr& refusals,
               const Poco::Net::HTTPServerParams::Ptr& params)
        : TCPServerConnection(socket), gate_(gate), handlers_(handlers), refusals_(refusals), params_(params)
    {
    }

    void run() override
    {
        const int fd = socket().impl()->sockfd();
        // The HTTP session closes the socket before its run returns, and a later connection may get the
        // same number: the gate shuts down and answers through a descriptor of its own, closed only once the
        // connection has left, so it never acts on another connection's socket.
        const int own = ::dup(fd);
        uint64_t id = 0;
        const bool admitted = gate_.enter(fd, own >= 0 ? own : fd, id);
        struct Leave {
            GatedConnections& gate;
            uint64_t id;
            int own;
            ~Leave()
            {
                gate.leave(id);
                if (own >= 0)
                    ::close(own);
            }
        } leave{gate_, id, own};
        Poco::Net::HTTPServerConnection connection(socket(), params_, admitted ? handlers_ : refusals_);
        connection.run();
    }

private:
    GatedConnections& gate_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr refusals_;
    Poco::Net::HTTPServerParams::Ptr params_;
};

class GatedConnections::Factory final : public Poco::Net::TCPServerConnectionFactory {
public:
    Factory(GatedConnections& gate, Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
            Poco::Net::HTTPRequestHandlerFactory::Ptr refusals, Poco::Net::HTTPServerParams::Ptr params)
        : gate_(gate), handlers_(std::move(handlers)), refusals_(std::move(refusals)), params_(std::move(params))
    {
    }

    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
    {
        return new Connection(socket, gate_, handlers_, refusals_, params_);
    }

private:
    GatedConnections& gate_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr refusals_;
    Poco::Net::HTTPServerParams::Ptr params_;
};

GatedConnections::GatedConnections(const ServiceSettings& settings, HandlerList& handlers)
    : maxConnections_(settings.maxConnections),
      handlers_(handlers),
      gate_(std::chrono::seconds(settings.requestTimeout), settings.maxConnections)
{
    watcher_ = std::thread([this] { watch(); });
}

GatedConnections::~GatedConnections()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

Poco::Net::TCPServerConnectionFactory::Ptr GatedConnections::connectionFactory(
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, Poco::Net::HTTPRequestHandlerFactory::Ptr refusals,
    Poco::Net::HTTPServerParams::Ptr params)
{
    return new Factory(*this, std::move(handlers), std::move(refusals), std::move(params));
}

bool GatedConnections::enter(int fd, int gateFd, uint64_t& id)
{
    bool admitted = false;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        id = ++nextId_;
        const bool slotsFull = handlers_.connections() - leaving_ >= maxConnections_;
        const ConnectionGate::Clock::time_point now = ConnectionGate::Clock::now();
        const ConnectionGate::Admission admission = gate_.admit(id, slotsFull, now);
        // The connection's thread reads it from here on.
        gate_.reading(id, now);
        if (admission.displaced != 0) {
            Entry& displaced = entries_[admission.displaced];
            if (!admission.displacedUpgraded) {
                ConnectionGate::sendRequestTimeout(displaced.fd);
            } else {
                if (displaced.sending.load() == 0)
                    ConnectionGate::sendClose(displaced.fd, ConnectionGate::kDisplacedCode,
                                              ConnectionGate::kDisplacedReason);
                // Its handler counts until it has gone.
                displaced.leaving = true;
                ++leaving_;
            }
            ::shutdown(displaced.fd, SHUT_RDWR);
        }
        entries_[id].fd = gateFd;
        entries_[id].socket = fd;
        // A connection whose socket closed but which has not left yet gives up its number here.
        ids_[fd] = id;
        admitted = admission.admitted;
    }
    // A refused connection's request has its deadline too.
    changed_.notify_all();
    return admitted;
}

void GatedConnections::leave(uint64_t id)
{
    const std::lock_guard<std::mutex> hold(lock_);
    gate_.remove(id);
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return;
    leaving_ -= found->second.leaving ? 1 : 0;
    const auto number = ids_.find(found->second.socket);
    if (number != ids_.end() && number->second == id)
        ids_.erase(number);
    entries_.erase(found);
}

std::atomic<uint8_t>* GatedConnections::upgraded(int fd)
{
    const std::lock_guard<std::mutex> hold(lock_);
    const auto found = ids_.find(fd);
    if (found == ids_.end())
        return nullptr;
    gate_.upgraded(found->second);
    // Entries keep their place in the map until their connection leaves.
    return &entries_[found->second].sending;
}

void GatedConnections::started(int fd)
{
    const std::lock_guard<std::mutex> hold(lock_);
    const auto found = ids_.find(fd);
    if (found != ids_.end())
        gate_.remove(found->second);
}

int32_t GatedConnections::leaving()
{
    const std::lock_guard<std::mutex> hold(lock_);
    return leaving_;
}

void GatedConnections::cutAll()
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [id, entry] : entries_)
        ::shutdown(entry.fd, SHUT_RDWR);
}

void GatedConnections::watch()
{
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        const ConnectionGate::Clock::time_point next = gate_.nextDeadline();
        if (next == ConnectionGate::Clock::time_point::max())
            changed_.wait(hold);
        else
            changed_.wait_until(hold, next);
        expired_.clear();
        gate_.takeExpired(ConnectionGate::Clock::now(), expired_);
        for (const uint64_t id : expired_) {
            ConnectionGate::sendRequestTimeout(entries_[id].fd);
            ::shutdown(entries_[id].fd, SHUT_RDWR);
        }
    }
}
