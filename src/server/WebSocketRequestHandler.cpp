#include "server/WebSocketRequestHandler.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Thread.h>
#include <Poco/URI.h>
#include <Poco/UUIDGenerator.h>

#include "base/GString.h"
#include "io/GReporter.h"
#include "server/CommandMessage.h"
#include "server/HandlerList.h"
#include "server/Q_QWTelvora.h"
#include "server/ServerLog.h"

namespace {

constexpr int kReceiveBufferBytes = 10485760;
constexpr int kSendBufferBytes = 100000;
constexpr int64_t kTimeoutSeconds = 10 * 3600;
constexpr uint16_t kCloseGoingAway = 1001;
constexpr const char* kVersion = "8.300";
constexpr const char* kProductName = "QW Telvora";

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
    {
        const std::lock_guard<std::mutex> hold(handlers_.lock_);
        std::erase(handlers_.alive_, this);
    }
    handlers_.emptied_.notify_all();
}

void WebSocketRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                            Poco::Net::HTTPServerResponse& response)
{
    try {
        socket_ = std::make_unique<Poco::Net::WebSocket>(request, response);
    } catch (const Poco::Net::WebSocketException& exception) {
        ServerLog::write(exception.displayText(), Poco::Message::PRIO_ERROR);
        if (exception.code() == Poco::Net::WebSocket::WS_ERR_HANDSHAKE_UNSUPPORTED_VERSION)
            response.set("Sec-WebSocket-Version", Poco::Net::WebSocket::WEBSOCKET_VERSION);
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
        response.setContentLength(0);
        response.send();
        return;
    }
    socket_->setReceiveBufferSize(kReceiveBufferBytes);
    socket_->setSendBufferSize(kSendBufferBytes);

    // A page that stops reading holds its writer this long, then loses the connection.
    socket_->setSendTimeout(Poco::Timespan(settings_.sendTimeout, 0));
    socket_->setReceiveTimeout(Poco::Timespan(kTimeoutSeconds, 0));
    auto session = std::make_shared<Q_QWTelvora>(*this, static_cast<size_t>(settings_.consoleLines),
                                                 static_cast<size_t>(settings_.queuedCommands));
    session->init(id_.toString());
    adoptSession(session);
    writer_ = std::thread([this] { writeLoop(); });
    try {
        // The id goes out before the session thread can send console lines.
        const std::string hello = "SESSION:" + id_.toString() + ";";
        sendMessage(hello.data(), hello.size());
        thread_ = std::make_unique<Poco::Thread>();
        thread_->start(*session);
        threadStarted_ = true;
        ServerLog::write("Thread ID " + std::to_string(thread_->id()));
        ServerLog::write("WebSocket connection established.");
        receiveLoop();
    } catch (const Poco::Exception&) {
        // The page went away or broke the protocol: the connection ends.
    }
    releaseAnnounced();
    if (!shared_ && session_)
        endOwnSession(false);
    stopWriter(true);
    ServerLog::write("WebSocket connection closed.");
}

void WebSocketRequestHandler::adoptSession(std::shared_ptr<Q_QWTelvora> session)
{
    const std::lock_guard<std::mutex> hold(handlers_.lock());
    session_ = std::move(session);
}

void WebSocketRequestHandler::receiveLoop()
{
    std::vector<uint8_t> small(kSmallBufferSize);
    size_t count = 0;
    for (;;) {
        const bool large = largeRoom_ > 0;
        int flags = 0;
        int received = 0;
        if (large) {
            received = receiveAnnounced(count, flags);
        } else {
            socket_->setMaxPayloadSize(static_cast<int>(small.size() - count));
            received = socket_->receiveFrame(small.data() + count, static_cast<int>(small.size() - count), flags);
        }
        if (received <= 0 && flags == 0)
            return;
        uint8_t* const message = large ? reinterpret_cast<uint8_t*>(large_.begin()) : small.data();
        const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        if (opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE)
            return;
        if (opcode == Poco::Net::WebSocket::FRAME_OP_PING || opcode == Poco::Net::WebSocket::FRAME_OP_PONG) {
            if (opcode == Poco::Net::WebSocket::FRAME_OP_PING) {
                outbound_.pushControl(static_cast<int>(Poco::Net::WebSocket::FRAME_FLAG_FIN) |
                                          static_cast<int>(Poco::Net::WebSocket::FRAME_OP_PONG),
                                      std::string(reinterpret_cast<const char*>(message + count),
                                                  static_cast<size_t>(std::max(received, 0))));
            }
            // A control frame is no part of the message.
            if (large)
                large_.resize(count);
            continue;
        }
        // Fragments are gathered into the same buffer; one that does not fit fails the receive.
        count += static_cast<size_t>(std::max(received, 0));
        if ((flags & Poco::Net::WebSocket::FRAME_FLAG_FIN) == 0)
            continue;
        dispatchCommand(message, count);
        count = 0;
        if (large) {
            handlers_.giveMessageBytes(largeRoom_);
            largeRoom_ = 0;
            large_.setCapacity(0, false);
        }
        // An announcement serves the message after the one that carried it.
        largeRoom_ = announcedRoom_;
        announcedRoom_ = 0;
    }
}

int WebSocketRequestHandler::receiveAnnounced(size_t count, int& flags)
{
    // The buffer doubles ahead of the frames, so that many small frames cost linear time; a frame larger
    // than what is left of the room fails the receive.
    constexpr size_t kGrowStep = 65536;
    const size_t room = static_cast<size_t>(largeRoom_);
    if (large_.capacity() - count < kGrowStep)
        large_.setCapacity(std::min(room, std::max(2 * large_.capacity(), count + kGrowStep)), true);
    socket_->setMaxPayloadSize(static_cast<int>(room - count));
    return socket_->receiveFrame(large_, flags);
}

void WebSocketRequestHandler::releaseAnnounced()
{
    handlers_.giveMessageBytes(announcedRoom_ + largeRoom_);
    announcedRoom_ = 0;
    largeRoom_ = 0;
    large_.setCapacity(0, false);
}

void WebSocketRequestHandler::sendMessage(const void* data, size_t size)
{
    outbound_.pushMessage(std::string(static_cast<const char*>(data), size));
}

void WebSocketRequestHandler::sendFrame(const void* data, size_t size)
{
    outbound_.pushFrame(data, size);
}

void WebSocketRequestHandler::sendConsole(const std::string& line)
{
    outbound_.pushConsole(line);
}

void WebSocketRequestHandler::writeLoop()
{
    OutboundQueue::Item item;
    try {
        while (outbound_.next(item))
            socket_->sendFrame(item.bytes.data(), static_cast<int>(item.bytes.size()), item.flags);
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

void WebSocketRequestHandler::dispatchCommand(const uint8_t* message, size_t length)
{
    CommandMessage command;
    switch (command.parse(message, length)) {
    case CommandMessage::Outcome::Ignored:
    case CommandMessage::Outcome::NoName:
        return;
    case CommandMessage::Outcome::ParseError:
        ServerLog::write("Command buffer JSON parse error.", Poco::Message::PRIO_ERROR);
        return;
    case CommandMessage::Outcome::Command:
        break;
    }

    if (command.is("COMMANDSIZE")) {
        if (!command.hasNumber(1))
            return;
        const int64_t size = command.number(1);
        if (size <= 0 || size > settings_.commandSizeLimit)
            throw Poco::Net::WebSocketException("Announced message size out of range",
                                                Poco::Net::WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
        // Nothing is allocated here: the room only counts against the budget of all connections.
        handlers_.giveMessageBytes(announcedRoom_);
        announcedRoom_ = 0;
        if (!handlers_.takeMessageBytes(size, settings_.messageBudget))
            throw Poco::Net::WebSocketException("Buffered messages over their budget",
                                                Poco::Net::WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
        announcedRoom_ = size;
        return;
    }
    const bool mainFile = !command.is("REQFILE") && command.is("MAINFILE");
    if (command.is("REQFILE") || mainFile) {
        const std::shared_ptr<Q_QWTelvora> session = commandSession();
        storeFile(command, mainFile, session.get());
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
    if (command.is("MOUSEPRESS")) {
        if (const std::shared_ptr<Q_QWTelvora> session = commandSession())
            session->input().press(command.number(1));
        return;
    }
    if (command.is("MOUSERELEASE")) {
        if (const std::shared_ptr<Q_QWTelvora> session = commandSession())
            session->input().release(command.number(1));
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
        shareSession(command.text(1));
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

void WebSocketRequestHandler::storeFile(const CommandMessage& command, bool mainFile, Q_QWTelvora* session)
{
    // A viewer whose owner has ended has no session to store for.
    if (session == nullptr)
        return;
    const std::string url = resolveUrl(command.text(1), command.text(2));
    const GString wideUrl = stringFromUtf8(url);
    const int64_t time = parseDate(command.text(4));
    GString cachePath;
    // The cache's own mapping keeps "../" parts and leading separators inside the session's folder.
    if (!session->storeUpload(wideUrl, command.payload(), command.payloadSize(), time, cachePath))
        throw Poco::FileException("Cannot store " + url);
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
        });
}

void WebSocketRequestHandler::endOwnSession(bool logStop)
{
    std::shared_ptr<Q_QWTelvora> session;
    {
        const std::lock_guard<std::mutex> hold(handlers_.lock());
        session.swap(session_);
    }
    if (!session)
        return;
    session->stop();
    if (logStop && thread_)
        ServerLog::write("STOP Thread ID " + std::to_string(thread_->id()));
    // Joined also when its run has returned: the thread may still be finishing inside the threading library.
    if (threadStarted_)
        thread_->join();
    threadStarted_ = false;
    thread_.reset();
    // A viewer's command under way may keep the session a moment longer; it sends nothing here any more.
    session->detachOwner();
}

void WebSocketRequestHandler::shareSession(const std::string& idText)
{
    if (shared_ || !session_)
        return;
    // A text that is no UUID ends the connection.
    const Poco::UUID id(idText);
    const std::shared_ptr<Q_QWTelvora> target = handlers_.findSession(id);
    // An unknown id leaves the own session running and answers nothing.
    if (!target || target == session_)
        return;
    endOwnSession(true);
    handlers_.remove(this);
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
