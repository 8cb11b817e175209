#pragma once

// One WebSocket connection on "/ws": upgrades the request, makes the connection's session and its thread,
// tells the page the session's id, then receives the page's commands until the connection closes. A
// connection that joins another's session with "SHARE_SESSION" gives up its own and views that one.

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/UUID.h>

#include "server/MessageSink.h"
#include "server/OutboundQueue.h"
#include "server/ServiceSettings.h"

namespace Poco {
class Thread;
namespace Net {
class StreamSocket;
class WebSocket;
}
}  // namespace Poco

class CommandMessage;
class GatedConnections;
class HandlerList;
class Q_QWTelvora;
class WorkerChannel;

class WebSocketRequestHandler final : public Poco::Net::HTTPRequestHandler, public MessageSink {
public:
    // Messages up to this size need no announcement.
    static constexpr int32_t kSmallBufferSize = 4096;

    WebSocketRequestHandler(HandlerList& handlers, const ServiceSettings& settings);
    ~WebSocketRequestHandler() override;

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    // In a worker process: the connection is the service's connection token, and its writes are flagged in
    // slot of the table of sends under way. Before handleRequest or continueMoved.
    void joinPool(WorkerChannel* pool, uint64_t token, uint32_t slot);
    // In the single-process server: the gate the connection passed. Before handleRequest.
    void joinGate(GatedConnections* gate) { gate_ = gate; }
    // Serves an open WebSocket that another worker handed over to join session id here; pending are the
    // bytes that worker read and did not handle.
    void continueMoved(const Poco::Net::StreamSocket& socket, const Poco::UUID& id, std::vector<uint8_t> pending);

    // Queue one binary message of one frame for the connection's writer, the only thread that sends.
    void sendMessage(const void* data, size_t size) override;
    void sendFrame(const void* data, size_t size) override;
    void sendSharedFrame(std::shared_ptr<const std::vector<uint8_t>> frame) override;
    void sendConsole(const std::string& line, bool kept) override;
    void sessionOutOfMemory() override;
    // Shutdown, under the list lock: close 1001 goes out before anything still queued and the session is
    // asked to stop. Returns without waiting.
    void goingAway();
    // What is queued and no writer has taken (a connection without a socket).
    OutboundQueue& outbound() { return outbound_; }

    // Performs one complete message of the page; a command it cannot perform is answered with one
    // "TEXT:ERROR;" line naming the command and the reason.
    void dispatchCommand(const uint8_t* message, size_t length);

    // Makes session this connection's own, as handleRequest does once the socket is open, for a
    // connection that has none: the caller drives the session's passes (the dispatcher's fuzz target).
    void adoptSession(std::shared_ptr<Q_QWTelvora> session);

    // Under the list lock: the id and the session this connection owns.
    const Poco::UUID& id() const { return id_; }
    const std::shared_ptr<Q_QWTelvora>& ownSession() const { return session_; }

private:
    // Returns, when the connection moves to another worker, the bytes read and not handled.
    std::vector<uint8_t> receiveLoop(std::vector<uint8_t> pending);
    void setUpSocket();
    // The end of the connection on this thread: its session stopped, its writer flushed, or the connection
    // handed on with moved.
    void finish(std::vector<uint8_t> moved);
    // Makes this connection the viewer of target, the session of id.
    void viewSession(const Poco::UUID& id, const std::shared_ptr<Q_QWTelvora>& target);
    // A control frame (FIN and opcode in flags) for the writer; after a close frame nothing more is sent.
    void sendControl(int flags, const void* data, size_t size);
    // A close frame with its status and reason; nothing is sent after it.
    void sendCloseFrame(uint16_t code, const std::string& reason);
    void refuseCommand(const std::string& name, const std::string& reason);
    // The first MAINFILE or SHARE_SESSION: the start timeout ends and the gate lets the connection go.
    void markStarted();
    // The writer: sends what the queue hands out; a send that fails or times out ends the connection.
    void writeLoop();
    void stopWriter(bool flush);
    // Gives the announced rooms back to the connections' budget.
    void releaseAnnounced();
    // The budget of announced messages of all connections: the service's, in a worker process.
    bool takeMessageBytes(int64_t bytes);
    void giveMessageBytes(int64_t bytes);
    void endOwnSession(bool logStop);
    // Stops the own session and detaches it from this connection; the session is returned for freeing.
    std::shared_ptr<Q_QWTelvora> stopOwnSession(bool logStop);
    // Lets go of an ended session, waits for its thread, which frees it, and gives the memory back to the
    // system.
    void freeSession(std::shared_ptr<Q_QWTelvora> session);
    // False with the reason when the connection cannot join that session.
    bool shareSession(const std::string& idText, std::string& reason);
    // The session the commands act on: the own one, or the viewed one while its owner lives.
    std::shared_ptr<Q_QWTelvora> commandSession();
    // False when the file cannot be stored.
    bool storeFile(const CommandMessage& command, bool mainFile, Q_QWTelvora* session);
    void answer(int32_t id, const std::string& value);

    HandlerList& handlers_;
    const ServiceSettings settings_;
    Poco::UUID id_;
    std::shared_ptr<Q_QWTelvora> session_;
    std::weak_ptr<Q_QWTelvora> viewed_;
    std::unique_ptr<Poco::Thread> thread_;
    std::unique_ptr<Poco::Net::WebSocket> socket_;
    OutboundQueue outbound_;
    std::thread writer_;
    // The rooms "COMMANDSIZE" announced, held against the budget of all connections: one for the next
    // message, one for the message being received.
    int64_t announcedRoom_ = 0;
    int64_t largeRoom_ = 0;
    // Set by a MAINFILE or SHARE_SESSION: the connection has begun its work.
    bool started_ = false;
    bool threadStarted_ = false;
    bool shared_ = false;
    WorkerChannel* pool_ = nullptr;
    GatedConnections* gate_ = nullptr;
    uint64_t token_ = 0;
    std::atomic<uint8_t>* sending_ = nullptr;
    // Set when the page joins a session of another worker: the receive loop ends and hands the connection on.
    std::optional<Poco::UUID> moveTo_;
    // Why the connection ended, for the session's last line; a shutdown says so over anything else.
    std::string endReason_ = "the connection ended";
    std::atomic<bool> stopping_{false};
};
