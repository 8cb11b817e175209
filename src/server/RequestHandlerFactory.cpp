#include "server/RequestHandlerFactory.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/IPAddress.h>

#include "server/GatedConnections.h"
#include "server/HandlerList.h"
#include "server/ServerLog.h"
#include "server/WebSocketRequestHandler.h"

namespace {

// Answers a request with a status and a short text, then lets the connection go.
class RefusalHandler final : public Poco::Net::HTTPRequestHandler {
public:
    RefusalHandler(Poco::Net::HTTPResponse::HTTPStatus status, std::string text)
        : status_(status), text_(std::move(text))
    {
    }

    void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override
    {
        response.setStatusAndReason(status_);
        response.setContentType("text/plain");
        response.setKeepAlive(false);
        response.sendBuffer(text_.data(), text_.size());
    }

private:
    Poco::Net::HTTPResponse::HTTPStatus status_;
    std::string text_;
};

std::string lowerCaseOrigin(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// http or https on a loopback name, with any port.
bool isLoopbackOrigin(const std::string& origin)
{
    std::string_view rest = origin;
    if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else
        return false;
    for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (!rest.starts_with(name))
            continue;
        const std::string_view port = rest.substr(name.size());
        if (port.empty())
            return true;
        return port.size() >= 2 && port.size() <= 6 && port[0] == ':' &&
               std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

}  // namespace

RequestHandlerFactory::RequestHandlerFactory(HandlerList& handlers, const ServiceSettings& settings)
    : handlers_(handlers), settings_(settings), port_(static_cast<uint16_t>(settings.port))
{
}

void RequestHandlerFactory::joinPool(WorkerChannel* pool, uint64_t token, uint32_t slot, bool refused)
{
    pool_ = pool;
    token_ = token;
    slot_ = slot;
    refused_ = refused;
}

bool RequestHandlerFactory::admits(const Poco::Net::IPAddress& client, const std::string& host, uint16_t port)
{
    if (client != Poco::Net::IPAddress("127.0.0.1"))
        return false;
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string name = host.substr(0, colon);
    return (name == "localhost" || name == "127.0.0.1") && host.substr(colon + 1) == std::to_string(port);
}

bool RequestHandlerFactory::admitsOrigin(const std::string& origin, const std::vector<std::string>& allowed)
{
    const std::string lower = lowerCaseOrigin(origin);
    return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
        return entry == "loopback" ? isLoopbackOrigin(lower) : lowerCaseOrigin(entry) == lower;
    });
}

Poco::Net::HTTPRequestHandler* RequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request)
{
    ServerLog::write("Request from " + request.clientAddress().toString() + ": " + request.getMethod() + " " +
                     request.getURI() + " " + request.getVersion());
    if (settings_.traceRequests != 0) {
        for (const auto& [name, value] : request)
            ServerLog::write(name + ": " + ServerLog::headerValueForLog(name, value));
    }
    const std::string host = request.get("Host", "");
    // The refusals keep their status and say why in one line, for a person who opened the address.
    if (!admits(request.clientAddress().host(), host, port_)) {
        ServerLog::write("Request denied");
        return new RefusalHandler(Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED,
                                  "This address takes requests for localhost:" + std::to_string(port_) +
                                      " or 127.0.0.1:" + std::to_string(port_) + " from this machine only\n");
    }
    // A browser names the page's origin: a page of another site must not drive a session.
    if (request.has("Origin") && !admitsOrigin(request.get("Origin"), settings_.allowedOrigins)) {
        ServerLog::write("Request denied: origin " + request.get("Origin") + " is not allowed");
        return new RefusalHandler(Poco::Net::HTTPResponse::HTTP_FORBIDDEN, "Origin not allowed\n");
    }
    if (request.getURI() != "/ws")
        return new RefusalHandler(Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED,
                                  "This address speaks the Telvora WebSocket protocol at /ws; see docs/protocol.md\n");
    // Refused at once, so the refusal holds no thread while the open pages keep theirs.
    // A connection the gate closed to make room for this one no longer counts.
    const int32_t leaving = gate_ != nullptr ? gate_->leaving() : 0;
    if (refused_ || handlers_.connections() - leaving >= settings_.maxConnections) {
        ServerLog::write("Request denied: " + std::to_string(settings_.maxConnections) + " connections open");
        return new RefusalHandler(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                                  "Too many connections, try again later\n");
    }
    auto* handler = new WebSocketRequestHandler(handlers_, settings_);
    if (pool_ != nullptr)
        handler->joinPool(pool_, token_, slot_);
    handler->joinGate(gate_);
    handlers_.add(handler);
    return handler;
}
