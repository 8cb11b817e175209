#include "server/WebSocketRequestHandler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include <sys/socket.h>

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Net/WebSocketImpl.h>
#include <Poco/Thread.h>
#include <Poco/URI.h>
#include <Poco/UUIDGenerator.h>

#include "base/GString.h"
#include "io/GReporter.h"
#include "server/CommandMessage.h"
#include "server/GatedConnections.h"
#include "server/HandlerList.h"
#include "server/HeapTrim.h"
#include "server/Q_QWTelvora.h"
#include "server/ServerLog.h"
#include "server/WebSocketReceiver.h"
#include "server/WorkerChannel.h"

namespace {

constexpr int kReceiveBufferBytes = 10485760;
constexpr int kSendBufferBytes = 100000;
constexpr uint16_t kCloseGoingAway = 1001;
constexpr const char* kVersion = "8.300";
constexpr const char* kProductName = "QW Telvora";
// A command name in an error line is cut to this many bytes.
constexpr size_t kNameInLine = 64;

// The HTTP date's time stamp in microseconds; 0 (no time) when empty or not a date.
int64_t parseDate(const std::string& text)
{
    if (text.empty())
        return 0;
    Poco::DateTime date;
    int zone = 0;
    if (!Poco::DateTimeParser::tryParse("%w, %d %b %Y %H:%M:%S %Z", text, date, zone))
        return 0;
    const int64_t time = date.timestamp().epochMicroseconds();
    return time > 0 ? time : 0;
}

std::string resolveUrl(const std::string& base, const std::string& url)
{
    try {
        if (!Poco::URI(url).getScheme().empty())
            return url;
    } catch (const Poco::SyntaxException&) {
        // Not a URI at all: taken as relative.
    }
    return base + url;
}

}  // namespace

WebSocketRequestHandler::WebSocketRequestHandler(HandlerList& handlers, const ServiceSettings& settings)
    : handlers_(handlers),
      settings_(settings),
      id_(Poco::UUIDGenerator::defaultGenerator().createRandom()),
      outbound_(static_cast<size_t>(settings.consoleLines))
{
    const std::lock_guard<std::mutex> hold(handlers_.lock_);
    handlers_.alive_.push_back(this);
}

WebSocketRequestHandler::~WebSocketRequestHandler()
{
    if (shared_) {
        if (const std::shared_ptr<Q_QWTelvora> viewed = viewed_.lock())
            viewed->clearViewer(this);
    } else {
        handlers_.remove(this);
    }
    releaseAnnounced();
    // A session whose thread never ran still goes before the socket it sends to.
    if (session_)
        endOwnSession(false);
    stopWriter(false);
    socket_.reset();
    bool last = false;
    {
        const std::lock_guard<std::mutex> hold(handlers_.lock_);
        std::erase(handlers_.alive_, this);
        std::erase(handlers_.freeing_, this);
        last = handlers_.alive_.empty();
    }
    handlers_.emptied_.notify_all();
    // Sessions that end together trim while the others still free their worlds: the last one out trims
    // again, so the idle service gives back what they all freed.
    if (last)
        trimHeap();
}

void WebSocketRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                            Poco::Net::HTTPServerResponse& response)
{
    // Bytes the page sent right after its request are already in the request's buffer: the frame reader
    // takes them first.
    Poco::Buffer<char> early(0);
    static_cast<Poco::Net::HTTPServerRequestImpl&>(request).session().drainBuffer(early);
    try {
        socket_ = std::make_unique<Poco::Net::WebSocket>(request, response);
    } catch (const Poco::Net::WebSocketException& exception) {
        ServerLog::write(exception.displayText(), Poco::Message::PRIO_ERROR);
        if (exception.code() == Poco::Net::WebSocket::WS_ERR_HANDSHAKE_UNSUPPORTED_VERSION)
            response.set("Sec-WebSocket-Version", Poco::Net::WebSocket::WEBSOCKET_VERSION);
        // Said in a line, for a person who opened the address in a browser.
        const std::string text = "This address takes WebSocket connections only (GET /ws with Upgrade: websocket): " +
                                 exception.message() + "\n";
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
        response.setContentType("text/plain");
        response.setKeepAlive(false);
        response.sendBuffer(text.data(), text.size());
        return;
    }
    if (pool_ != nullptr)
        pool_->upgraded(token_);
    else if (gate_ != nullptr)
        sending_ = gate_->upgraded(socket_->impl()->sockfd());
    setUpSocket();
    auto session = Q_QWTelvora::create(*this, static_cast<size_t>(settings_.consoleLines),
                                       static_cast<size_t>(settings_.queuedCommands));
    session->init(id_.toString());
    session->setImageSizeLimit(settings_.frameSizeLimit);
    // A worker process ends when memory runs out; the single process closes only this session.
    session->closeOnOutOfMemory(pool_ == nullptr);
    // The connection's member is the owner's only hold: its release hands the session to the session's thread.
    Q_QWTelvora& own = *session;
    adoptSession(std::move(session));
    if (pool_ != nullptr)
        pool_->sessionOpened(id_);
    writer_ = std::thread([this] { writeLoop(); });
    std::vector<uint8_t> moved;
    try {
        // The id goes out before the session thread can send console lines.
        const std::string hello = "SESSION:" + id_.toString() + ";";
        sendMessage(hello.data(), hello.size());
        thread_ = std::make_unique<Poco::Thread>();
        own.runOn(*thread_);
        threadStarted_ = true;
        ServerLog::write("Thread ID " + std::to_string(thread_->id()));
        ServerLog::write("WebSocket connection established.");
        std::printf("session %s started\n", id_.toString().c_str());
        std::fflush(stdout);
        moved = receiveLoop(std::vector<uint8_t>(early.begin(), early.end()));
    } catch (const Poco::Exception& exception) {
        // The page went away or broke the protocol: the connection ends.
        endReason_ = "the connection failed: " + exception.displayText();
    }
    finish(std::move(moved));
}

void WebSocketRequestHandler::joinPool(WorkerChannel* pool, uint64_t token, uint32_t slot)
{
    pool_ = pool;
    token_ = token;
    sending_ = pool->sendFlag(slot);
}

void WebSocketRequestHandler::continueMoved(const Poco::Net::StreamSocket& socket, const Poco::UUID& id,
                                            std::vector<uint8_t> pending)
{
    // The handshake was done by another worker: the socket becomes a WebSocket as it is.
    Poco::Net::HTTPClientSession carrier(socket);
    auto* impl =
        new Poco::Net::WebSocketImpl(static_cast<Poco::Net::StreamSocketImpl*>(socket.impl()), carrier, false);
    carrier.detachSocket();
    socket_ = std::make_unique<Poco::Net::WebSocket>(Poco::Net::StreamSocket(impl));
    setUpSocket();
    writer_ = std::thread([this] { writeLoop(); });
    started_ = true;
    std::vector<uint8_t> moved;
    try {
        const std::shared_ptr<Q_QWTelvora> target = handlers_.findSession(id);
        // The session ended while the connection moved: the page stays connected without one.
        if (target)
            viewSession(id, target);
        else
            refuseCommand("SHARE_SESSION", "no session " + id.toString());
        moved = receiveLoop(std::move(pending));
    } catch (const Poco::Exception&) {
        // The page went away or broke the protocol: the connection ends.
    }
    finish(std::move(moved));
}

void WebSocketRequestHandler::setUpSocket()
{
    socket_->setReceiveBufferSize(kReceiveBufferBytes);
    socket_->setSendBufferSize(kSendBufferBytes);
    // A page that stops reading holds its writer this long, then loses the connection; the receive side
    // keeps its own times.
    socket_->setSendTimeout(Poco::Timespan(settings_.sendTimeout, 0));
}

void WebSocketRequestHandler::finish(std::vector<uint8_t> moved)
{
    releaseAnnounced();
    std::shared_ptr<Q_QWTelvora> ended = shared_ ? nullptr : stopOwnSession(false);
    if (ended) {
        const std::string reason = stopping_.load() ? std::string("the service is stopping")
                                   : moveTo_        ? "the page joined a session of another worker"
                                                    : endReason_;
        std::printf("session %s ended: %s; %s\n", id_.toString().c_str(), ended->summary().c_str(), reason.c_str());
        std::fflush(stdout);
    }
    // What this worker queued goes out before the next worker sends anything.
    stopWriter(true);
    if (moveTo_) {
        pool_->move(token_, *moveTo_, std::move(moved));
        ServerLog::write("WebSocket connection moved to the worker of session " + moveTo_->toString() + ".");
    } else {
        ServerLog::write("WebSocket connection closed.");
    }
    // From here the connection only frees what its session held: a shutdown need not wait for that.
    handlers_.markFreeing(this);
    freeSession(std::move(ended));
}

void WebSocketRequestHandler::adoptSession(std::shared_ptr<Q_QWTelvora> session)
{
    const std::lock_guard<std::mutex> hold(handlers_.lock());
    session_ = std::move(session);
}

std::vector<uint8_t> WebSocketRequestHandler::receiveLoop(std::vector<uint8_t> pending)
{
    class Replies final : public WebSocketReceiver::Replies {
    public:
        explicit Replies(WebSocketRequestHandler& handler) : handler_(handler) {}
        void sendPong(const uint8_t* data, size_t size) override
        {
            handler_.sendControl(Poco::Net::WebSocket::FRAME_OP_PONG, data, size);
        }
        void sendPing() override { handler_.sendControl(Poco::Net::WebSocket::FRAME_OP_PING, nullptr, 0); }
        void sendClose(uint16_t code, const std::string& reason) override { handler_.sendCloseFrame(code, reason); }

    private:
        WebSocketRequestHandler& handler_;
    } replies(*this);

    WebSocketReceiver::Timeouts timeouts;
    timeouts.start = std::chrono::seconds(settings_.startTimeout);
    timeouts.idle = std::chrono::seconds(settings_.idleTimeout);
    timeouts.pingInterval = std::chrono::seconds(settings_.pingInterval);
    timeouts.stall = std::chrono::seconds(settings_.requestTimeout);
    WebSocketReceiver receiver(socket_->impl()->sockfd(), std::move(pending), replies, timeouts);
    receiver.setMessageLimit(kSmallBufferSize);
    if (started_)
        receiver.markStarted();
    while (const WebSocketReceiver::Message* message = receiver.next()) {
        dispatchCommand(message->data(), message->size());
        if (moveTo_)
            return receiver.takePending();
        if (started_)
            receiver.markStarted();
        if (largeRoom_ > 0) {
            giveMessageBytes(largeRoom_);
            largeRoom_ = 0;
        }
        // An announcement serves the message after the one that carried it.
        largeRoom_ = announcedRoom_;
        announcedRoom_ = 0;
        receiver.setMessageLimit(largeRoom_ > 0 ? static_cast<size_t>(largeRoom_) : kSmallBufferSize);
        receiver.holdRoom(largeRoom_ > 0);
    }
    if (receiver.closeCode() != 0)
        endReason_ = "closed with " + std::to_string(receiver.closeCode()) +
                     (receiver.closeReason().empty() ? std::string() : " (" + receiver.closeReason() + ")");
    return {};
}

void WebSocketRequestHandler::markStarted()
{
    if (started_)
        return;
    started_ = true;
    if (pool_ != nullptr)
        pool_->started(token_);
    else if (gate_ != nullptr && socket_)
        gate_->started(socket_->impl()->sockfd());
}

void WebSocketRequestHandler::sendCloseFrame(uint16_t code, const std::string& reason)
{
    // A control frame holds at most 125 bytes: the status and 123 of the reason.
    std::string payload;
    if (code != 0)
        payload = std::string{char(code >> 8), char(code & 0xFF)} + reason.substr(0, 123);
    sendControl(Poco::Net::WebSocket::FRAME_OP_CLOSE, payload.data(), payload.size());
}

void WebSocketRequestHandler::sessionOutOfMemory()
{
    ServerLog::write("Session " + id_.toString() + " ran out of memory; its connection is closed",
                     Poco::Message::PRIO_ERROR);
    sendCloseFrame(ConnectionGate::kInternalErrorCode, "Session ran out of memory");
    // The receive loop ends, and the connection's end frees the session's world.
    if (socket_)
        ::shutdown(socket_->impl()->sockfd(), SHUT_RD);
}

void WebSocketRequestHandler::sendControl(int flags, const void* data, size_t size)
{
    // The writer sends control frames first; after a close frame it sends nothing more.
    outbound_.pushControl(static_cast<int>(Poco::Net::WebSocket::FRAME_FLAG_FIN) | flags,
                          size > 0 ? std::string(static_cast<const char*>(data), size) : std::string());
}

bool WebSocketRequestHandler::takeMessageBytes(int64_t bytes)
{
    return pool_ != nullptr ? pool_->takeMessageBytes(token_, bytes)
                            : handlers_.takeMessageBytes(bytes, settings_);
}

void WebSocketRequestHandler::giveMessageBytes(int64_t bytes)
{
    if (pool_ != nullptr)
        pool_->giveMessageBytes(token_, bytes);
    else
        handlers_.giveMessageBytes(bytes);
}

void WebSocketRequestHandler::releaseAnnounced()
{
    giveMessageBytes(announcedRoom_ + largeRoom_);
    announcedRoom_ = 0;
    largeRoom_ = 0;
}

void WebSocketRequestHandler::sendMessage(const void* data, size_t size)
{
    outbound_.pushMessage(std::string(static_cast<const char*>(data), size));
}

void WebSocketRequestHandler::sendFrame(const void* data, size_t size)
{
    outbound_.pushFrame(data, size);
}

void WebSocketRequestHandler::sendSharedFrame(std::shared_ptr<const std::vector<uint8_t>> frame)
{
    outbound_.pushFrame(std::move(frame));
}

void WebSocketRequestHandler::sendConsole(const std::string& line, bool kept)
{
    outbound_.pushConsole(line, kept);
}

namespace {

// Sends a whole frame as one WebSocket message: its header and the bytes as they are, in one gather write
// (continued where the socket took only part).
void sendWholeFrame(Poco::Net::WebSocket& socket, int flags, const std::vector<uint8_t>& payload,
                    Poco::Net::SocketBufVec& buffers)
{
    uint8_t header[10];
    size_t headerSize = 2;
    const uint64_t length = payload.size();
    header[0] = static_cast<uint8_t>(flags);
    if (length < 126) {
        header[1] = static_cast<uint8_t>(length);
    } else if (length <= 0xFFFF) {
        header[1] = 126;
        header[2] = static_cast<uint8_t>(length >> 8);
        header[3] = static_cast<uint8_t>(length);
        headerSize = 4;
    } else {
        header[1] = 127;
        for (int32_t i = 0; i < 8; ++i)
            header[2 + i] = static_cast<uint8_t>(length >> (8 * (7 - i)));
        headerSize = 10;
    }
    size_t sent = 0;
    const size_t total = headerSize + payload.size();
    while (sent < total) {
        buffers.clear();
        if (sent < headerSize)
            buffers.push_back(Poco::Net::Socket::makeBuffer(header + sent, headerSize - sent));
        const size_t payloadSent = sent > headerSize ? sent - headerSize : 0;
        if (payloadSent < payload.size())
            buffers.push_back(Poco::Net::Socket::makeBuffer(const_cast<uint8_t*>(payload.data()) + payloadSent,
                                                            payload.size() - payloadSent));
        const int wrote = socket.sendBytes(buffers);
        if (wrote <= 0)
            throw Poco::Net::NetException("frame not sent");
        sent += static_cast<size_t>(wrote);
    }
}

}  // namespace

void WebSocketRequestHandler::writeLoop()
{
    OutboundQueue::Item item;
    Poco::Net::SocketBufVec buffers;
    buffers.reserve(2);
    try {
        while (outbound_.next(item)) {
            if (sending_ != nullptr)
                sending_->store(1);
            if (item.frame)
                sendWholeFrame(*socket_, item.flags, *item.frame, buffers);
            else
                socket_->sendFrame(item.bytes.data(), static_cast<int>(item.bytes.size()), item.flags);
            // The frame's bytes go as soon as they are sent.
            item.frame.reset();
            if (sending_ != nullptr)
                sending_->store(0);
        }
    } catch (const Poco::Exception& exception) {
        // A page that stopped reading, or a connection already gone: nothing more goes out, and the receive
        // side ends too.
        outbound_.close(false);
        ServerLog::write("Send failed, connection closed: " + exception.displayText(), Poco::Message::PRIO_WARNING);
        try {
            socket_->impl()->shutdown();
        } catch (const Poco::Exception&) {
            // Already closed.
        }
    }
}

void WebSocketRequestHandler::stopWriter(bool flush)
{
    outbound_.close(flush);
    if (writer_.joinable())
        writer_.join();
}

void WebSocketRequestHandler::goingAway()
{
    stopping_.store(true);
    outbound_.pushClose(kCloseGoingAway);
    if (session_)
        session_->stop();
}

std::shared_ptr<Q_QWTelvora> WebSocketRequestHandler::commandSession()
{
    const std::lock_guard<std::mutex> hold(handlers_.lock());
    return shared_ ? viewed_.lock() : session_;
}

void WebSocketRequestHandler::answer(int32_t id, const std::string& value)
{
    const std::string text = "RETURN:" + std::to_string(id) + ";" + value;
    sendMessage(text.data(), text.size());
}

void WebSocketRequestHandler::refuseCommand(const std::string& name, const std::string& reason)
{
    const std::string line =
        "TEXT:ERROR;" + (name.empty() ? std::string("command") : name.substr(0, kNameInLine)) + ": " + reason + "\n";
    sendMessage(line.data(), line.size());
}

void WebSocketRequestHandler::dispatchCommand(const uint8_t* message, size_t length)
{
    CommandMessage command;
    const CommandMessage::Outcome outcome =
        command.parse(message, length, static_cast<size_t>(settings_.commandJsonLimit));
    if (outcome != CommandMessage::Outcome::Command) {
        if (outcome == CommandMessage::Outcome::ParseError)
            ServerLog::write("Command buffer JSON parse error.", Poco::Message::PRIO_ERROR);
        refuseCommand("", command.reason());
        return;
    }
    // The commands and their arguments from "1" on: 's' a string, 'n' a number.
    struct Signature {
        const char* name;
        const char* arguments;
    };
    static constexpr Signature kCommands[] = {
        {"COMMANDSIZE", "n"},      {"REQFILE", "ssssn"},        {"MAINFILE", "ssss"},    {"SCREENSIZE", "nn"},
        {"MOUSEMOVE", "nn"},       {"MOUSEPRESS", "n"},        {"MOUSERELEASE", "n"},   {"MOUSEWHEEL", "n"},
        {"getNodeEventOut", "ssn"}, {"setNodeEventIn", "sssn"}, {"SHARE_SESSION", "s"},  {"VERSION", "n"},
        {"BUILDDATE", "n"},        {"PRODUCTNAME", "n"},       {"SPECIALBUILD", "n"},
    };
    const auto* signature = std::find_if(std::begin(kCommands), std::end(kCommands),
                                         [&](const Signature& known) { return command.is(known.name); });
    if (signature == std::end(kCommands)) {
        refuseCommand(command.name(), "unknown command");
        return;
    }
    std::string reason;
    if (!command.checkArguments(signature->arguments, reason)) {
        refuseCommand(command.name(), reason);
        return;
    }

    if (command.is("COMMANDSIZE")) {
        const int64_t size = command.number(1);
        if (!command.hasNumber(1) || size <= 0 || size > settings_.commandSizeLimit) {
            refuseCommand(command.name(), "the size goes from 1 to " + std::to_string(settings_.commandSizeLimit));
            return;
        }
        // Nothing is allocated here: the room only counts against the budget of all connections.
        giveMessageBytes(announcedRoom_);
        announcedRoom_ = 0;
        if (!takeMessageBytes(size)) {
            refuseCommand(command.name(), std::to_string(size) + " bytes do not fit the service's room for large "
                                                                 "messages now");
            return;
        }
        announcedRoom_ = size;
        return;
    }
    if (command.is("REQFILE") || command.is("MAINFILE")) {
        const bool mainFile = command.is("MAINFILE");
        const std::shared_ptr<Q_QWTelvora> session = commandSession();
        if (!session)
            return;
        if (!storeFile(command, mainFile, session.get()))
            refuseCommand(command.name(), "cannot store " + resolveUrl(command.text(1), command.text(2)));
        else if (mainFile)
            markStarted();
        return;
    }
    if (command.is("SCREENSIZE")) {
        const std::shared_ptr<Q_QWTelvora> session = commandSession();
        if (!session)
            return;
        const int32_t width = command.number(1);
        const int32_t height = command.number(2);
        const GFrameSizeLimit& limit = settings_.frameSizeLimit;
        if (!limit.allows(width, height)) {
            // The frames keep their size.
            const std::string refusal = "TEXT:ERROR;Frame size " + std::to_string(width) + "x" +
                                        std::to_string(height) + " refused: sides go from 1 to " +
                                        std::to_string(limit.width) + "x" + std::to_string(limit.height) + "\n";
            sendMessage(refusal.data(), refusal.size());
            return;
        }
        Q_QWTelvora* target = session.get();
        session->post([target, width, height] { target->setRequestedSize(width, height); });
        return;
    }
    if (command.is("MOUSEMOVE")) {
        if (const std::shared_ptr<Q_QWTelvora> session = commandSession())
            session->input().move(static_cast<float>(command.number(1)), static_cast<float>(command.number(2)));
        return;
    }
    if (command.is("MOUSEPRESS") || command.is("MOUSERELEASE")) {
        const int32_t button = command.number(1);
        if (button < 0 || button > 2) {
            refuseCommand(command.name(), "button " + std::to_string(button) + " is not 0, 1 or 2");
            return;
        }
        if (const std::shared_ptr<Q_QWTelvora> session = commandSession()) {
            if (command.is("MOUSEPRESS"))
                session->input().press(button);
            else
                session->input().release(button);
        }
        return;
    }
    if (command.is("MOUSEWHEEL")) {
        if (const std::shared_ptr<Q_QWTelvora> session = commandSession())
            session->input().wheel(command.number(1));
        return;
    }
    if (command.is("getNodeEventOut")) {
        if (const std::shared_ptr<Q_QWTelvora> session = commandSession()) {
            Q_QWTelvora* target = session.get();
            session->post([target, id = command.number(3), node = stringFromUtf8(command.text(1)),
                           field = stringFromUtf8(command.text(2))] { target->getNodeEventOut(id, node, field); });
        }
        return;
    }
    if (command.is("setNodeEventIn")) {
        if (const std::shared_ptr<Q_QWTelvora> session = commandSession()) {
            Q_QWTelvora* target = session.get();
            session->post([target, id = command.number(4), node = stringFromUtf8(command.text(1)),
                           event = stringFromUtf8(command.text(2)), value = stringFromUtf8(command.text(3))] {
                target->setNodeEventIn(id, node, event, value);
            });
        }
        return;
    }
    if (command.is("SHARE_SESSION")) {
        if (shareSession(command.text(1), reason))
            markStarted();
        else
            refuseCommand(command.name(), reason);
        return;
    }
    if (command.is("VERSION")) {
        answer(command.number(1), kVersion);
    } else if (command.is("BUILDDATE")) {
        answer(command.number(1), stringToUtf8(buildDateText()));
    } else if (command.is("PRODUCTNAME")) {
        answer(command.number(1), kProductName);
    } else if (command.is("SPECIALBUILD")) {
        answer(command.number(1), "no");
    }
}

bool WebSocketRequestHandler::storeFile(const CommandMessage& command, bool mainFile, Q_QWTelvora* session)
{
    const std::string url = resolveUrl(command.text(1), command.text(2));
    const GString wideUrl = stringFromUtf8(url);
    // A page that cannot supply a file says so with its status instead of the bytes.
    if (!mainFile && command.number(5) != 0) {
        const int32_t status = command.number(5);
        session->post([session, wideUrl, status] { session->fileFailed(wideUrl, status); }, true);
        return true;
    }
    const int64_t time = parseDate(command.text(4));
    GString cachePath;
    // The cache's own mapping keeps "../" parts and leading separators inside the session's folder.
    if (!session->storeUpload(wideUrl, command.payload(), command.payloadSize(), time, cachePath))
        return false;
    const GString contentType = stringFromUtf8(command.text(3));
    // The engine takes the file on the session thread, in the order of the commands.
    const int64_t size = static_cast<int64_t>(command.payloadSize());
    if (mainFile)
        session->post([session, wideUrl, contentType, time, size, cachePath] {
            session->loadMainFile(wideUrl, contentType, time, size, cachePath);
        });
    else
        session->post([session, wideUrl, contentType, time, cachePath] {
            session->fileArrived(wideUrl, contentType, time, cachePath);
        }, true);
    return true;
}

void WebSocketRequestHandler::endOwnSession(bool logStop)
{
    freeSession(stopOwnSession(logStop));
}

std::shared_ptr<Q_QWTelvora> WebSocketRequestHandler::stopOwnSession(bool logStop)
{
    std::shared_ptr<Q_QWTelvora> session;
    {
        const std::lock_guard<std::mutex> hold(handlers_.lock());
        session.swap(session_);
    }
    if (!session)
        return nullptr;
    if (pool_ != nullptr)
        pool_->sessionClosed(id_);
    session->stop();
    if (logStop && thread_)
        ServerLog::write("STOP Thread ID " + std::to_string(thread_->id()));
    // A viewer's command under way may keep the session a moment longer; it sends nothing here any more.
    session->detachOwner();
    return session;
}

void WebSocketRequestHandler::freeSession(std::shared_ptr<Q_QWTelvora> session)
{
    // The last release, here or in a viewer's command, hands the session to its thread, which frees it and
    // ends; joined also when its run has returned, as the thread may still be finishing inside the library.
    const bool owned = static_cast<bool>(session);
    session.reset();
    if (threadStarted_)
        thread_->join();
    threadStarted_ = false;
    thread_.reset();
    // What the session's world took goes back to the system, not only to the allocator's free lists.
    if (owned)
        trimHeap();
}

bool WebSocketRequestHandler::shareSession(const std::string& idText, std::string& reason)
{
    if (shared_ || !session_) {
        reason = "this connection already views a session";
        return false;
    }
    Poco::UUID id;
    if (!id.tryParse(idText)) {
        reason = "not a session id";
        return false;
    }
    const std::shared_ptr<Q_QWTelvora> target = handlers_.findSession(id);
    // A session of another worker: the connection moves there once its own session has ended.
    if (!target && pool_ != nullptr && pool_->heldElsewhere(id)) {
        endOwnSession(true);
        handlers_.remove(this);
        moveTo_ = id;
        return true;
    }
    // An unknown id leaves the own session running.
    if (!target || target == session_) {
        reason = target ? "the connection's own session" : "no session " + idText;
        return false;
    }
    endOwnSession(true);
    handlers_.remove(this);
    viewSession(id, target);
    return true;
}

void WebSocketRequestHandler::viewSession(const Poco::UUID& id, const std::shared_ptr<Q_QWTelvora>& target)
{
    {
        const std::lock_guard<std::mutex> hold(handlers_.lock());
        id_ = id;
        viewed_ = target;
        shared_ = true;
    }
    target->setViewer(this);
    static constexpr char kShared[] = "SESSION_SHARED";
    sendMessage(kShared, sizeof(kShared) - 1);
}
