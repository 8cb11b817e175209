#include "server/RequestHandlerFactory.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/IPAddress.h>

#include "server/HandlerList.h"
#include "server/ServerLog.h"
#include "server/WebSocketRequestHandler.h"

RequestHandlerFactory::RequestHandlerFactory(HandlerList& handlers, const ServiceSettings& settings)
    : handlers_(handlers), settings_(settings), port_(static_cast<uint16_t>(settings.port))
{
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

Poco::Net::HTTPRequestHandler* RequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request)
{
    ServerLog::write("Request from " + request.clientAddress().toString() + ": " + request.getMethod() + " " +
                     request.getURI() + " " + request.getVersion());
    for (const auto& [name, value] : request)
        ServerLog::write(name + ": " + ServerLog::headerValueForLog(name, value));
    const std::string host = request.get("Host", "");
    if (!admits(request.clientAddress().host(), host, port_)) {
        ServerLog::write("Request denied");
        return nullptr;
    }
    if (request.getURI() != "/ws")
        return nullptr;
    auto* handler = new WebSocketRequestHandler(handlers_, settings_);
    handlers_.add(handler);
    return handler;
}
