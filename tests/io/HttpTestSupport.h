#pragma once
// A loopback HTTP server run by the test process: each request goes to the test's handler and is recorded.

#include "platform/win32/CodePage.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httptest {

// One request as the server received it.
struct Seen {
    std::string uri;
    std::string range;
    std::string ifModifiedSince;
};

class LoopbackServer {
public:
    using Handler = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&)>;

    explicit LoopbackServer(Handler handler)
        : handler_(std::move(handler)), socket_(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        auto* params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(16);
        params->setMaxQueued(64);
        server_ = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), socket_, params);
        server_->start();
    }
    // Stopping the server does not join its handler threads: wait until every handler has returned.
    ~LoopbackServer()
    {
        server_->stopAll(true);
        std::unique_lock<std::mutex> hold(lock_);
        idle_.wait(hold, [this] { return running_ == 0; });
    }

    std::wstring url(const std::string& path) const
    {
        return utf8ToStdWide("http://127.0.0.1:" + std::to_string(socket_.address().port()) + path);
    }

    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return seen_;
    }

private:
    struct Dispatch : Poco::Net::HTTPRequestHandler {
        explicit Dispatch(LoopbackServer& server) : server(server) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
        {
            {
                std::lock_guard<std::mutex> hold(server.lock_);
                ++server.running_;
                server.seen_.push_back(
                    {request.getURI(), request.get("Range", ""), request.get("If-Modified-Since", "")});
            }
            struct Done {
                LoopbackServer& server;
                ~Done()
                {
                    std::lock_guard<std::mutex> hold(server.lock_);
                    --server.running_;
                    server.idle_.notify_all();
                }
            } done{server};
            server.handler_(request, response);
        }
        LoopbackServer& server;
    };
    struct Factory : Poco::Net::HTTPRequestHandlerFactory {
        explicit Factory(LoopbackServer& server) : server(server) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
        {
            return new Dispatch(server);
        }
        LoopbackServer& server;
    };

    Handler handler_;
    Poco::Net::ServerSocket socket_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
    std::mutex lock_;
    std::condition_variable idle_;
    int running_ = 0;
    std::vector<Seen> seen_;
};

}  // namespace httptest
