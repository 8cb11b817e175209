#pragma once

// Every HTTP request of the server comes here: it is written to the server log, admitted only from the
// loopback address with a Host header naming this very server and from a page of an allowed origin, and
// "/ws" gets a WebSocket handler while the connections stay below their cap.

#include <cstdint>
#include <string>
#include <vector>

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include "server/ServiceSettings.h"

namespace Poco::Net {
class IPAddress;
}

class GatedConnections;
class HandlerList;
class WorkerChannel;

class RequestHandlerFactory final : public Poco::Net::HTTPRequestHandlerFactory {
public:
    RequestHandlerFactory(HandlerList& handlers, const ServiceSettings& settings);

    // port is the port the server listens on, known once its socket is open.
    void setListeningPort(uint16_t port) { port_ = port; }
    // In a worker process, the factory serves one connection that the service handed over: token and slot
    // go to its WebSocket handler; refused when the service has all the connections it may have.
    void joinPool(WorkerChannel* pool, uint64_t token, uint32_t slot, bool refused);
    // In the single-process server: the gate its connections pass, told of each WebSocket's progress.
    void joinGate(GatedConnections* gate) { gate_ = gate; }
    // Every "/ws" request is refused (503): the factory of the connections the gate refused.
    void refuseAll() { refused_ = true; }

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

    // The client is 127.0.0.1 and the Host header is "localhost" or "127.0.0.1" with exactly port's
    // decimal text after its last ":".
    static bool admits(const Poco::Net::IPAddress& client, const std::string& host, uint16_t port);
    // Whether an Origin header's value is one of allowed (see ServiceSettings::allowedOrigins); case does
    // not count.
    static bool admitsOrigin(const std::string& origin, const std::vector<std::string>& allowed);

private:
    HandlerList& handlers_;
    const ServiceSettings settings_;
    uint16_t port_ = 0;
    WorkerChannel* pool_ = nullptr;
    uint64_t token_ = 0;
    uint32_t slot_ = 0;
    bool refused_ = false;
    GatedConnections* gate_ = nullptr;
};
