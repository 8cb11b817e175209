#include "server/WorkerChannel.h"

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <exception>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Timespan.h>

#include "server/HandlerList.h"
#include "server/RequestHandlerFactory.h"
#include "server/ServerLog.h"
#include "server/WebSocketRequestHandler.h"

namespace {

// How long a connection waits for the service to say where a session is.
constexpr std::chrono::seconds kAnswerWait{5};

std::array<uint8_t, 16> idBytes(const Poco::UUID& id)
{
    std::array<uint8_t, 16> bytes{};
    id.copyTo(reinterpret_cast<char*>(bytes.data()));
    return bytes;
}

}  // namespace

WorkerChannel::WorkerChannel(UniqueFd socket, UniqueFd table, HandlerList& handlers,
                             const ServiceSettings& settings, uint16_t port)
    : socket_(std::move(socket)), tableFd_(std::move(table)), handlers_(handlers), settings_(settings), port_(port)
{
    void* mapped = ::mmap(nullptr, ServiceSettings::kServerThreads, PROT_READ | PROT_WRITE, MAP_SHARED,
                          tableFd_.get(), 0);
    if (mapped != MAP_FAILED)
        table_ = static_cast<std::atomic<uint8_t>*>(mapped);
}

WorkerChannel::~WorkerChannel()
{
    if (reader_.joinable()) {
        ::shutdown(socket_.get(), SHUT_RDWR);
        reader_.join();
    }
    if (table_ != nullptr)
        ::munmap(table_, ServiceSettings::kServerThreads);
}

void WorkerChannel::start(void (*onGone)())
{
    reader_ = std::thread([this, onGone] { readLoop(onGone); });
}

std::atomic<uint8_t>* WorkerChannel::sendFlag(uint32_t slot)
{
    return table_ != nullptr && slot < ServiceSettings::kServerThreads ? table_ + slot : nullptr;
}

void WorkerChannel::send(const PoolMessage& message)
{
    // A service that is gone is noticed by the reader.
    sendPoolMessage(socket_.get(), message);
}

void WorkerChannel::reading(uint64_t token)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::Reading;
    message.token = token;
    send(message);
}

void WorkerChannel::upgraded(uint64_t token)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::Upgraded;
    message.token = token;
    send(message);
}

void WorkerChannel::started(uint64_t token)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::Started;
    message.token = token;
    send(message);
}

void WorkerChannel::ended(uint64_t token)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::Ended;
    message.token = token;
    send(message);
}

void WorkerChannel::sessionOpened(const Poco::UUID& id)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::SessionOpened;
    message.id = idBytes(id);
    send(message);
}

void WorkerChannel::sessionClosed(const Poco::UUID& id)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::SessionClosed;
    message.id = idBytes(id);
    send(message);
}

bool WorkerChannel::ask(PoolMessage& question)
{
    std::unique_lock<std::mutex> hold(lock_);
    const uint64_t number = ++nextQuestion_;
    question.question = number;
    asking_.insert(number);
    // Not under the lock: the reader must stay free to take answers while the send waits for room.
    hold.unlock();
    send(question);
    hold.lock();
    const bool answered = answered_.wait_for(hold, kAnswerWait, [&] { return answers_.contains(number); });
    asking_.erase(number);
    const bool yes = answered && answers_[number];
    answers_.erase(number);
    return yes;
}

bool WorkerChannel::heldElsewhere(const Poco::UUID& id)
{
    PoolMessage question;
    question.kind = PoolMessage::Kind::FindSession;
    question.id = idBytes(id);
    return ask(question);
}

bool WorkerChannel::takeMessageBytes(uint64_t token, int64_t bytes)
{
    PoolMessage question;
    question.kind = PoolMessage::Kind::TakeMessageBytes;
    question.token = token;
    question.size = bytes;
    return ask(question);
}

void WorkerChannel::giveMessageBytes(uint64_t token, int64_t bytes)
{
    if (bytes <= 0)
        return;
    PoolMessage message;
    message.kind = PoolMessage::Kind::GiveMessageBytes;
    message.token = token;
    message.size = bytes;
    send(message);
}

void WorkerChannel::move(uint64_t token, const Poco::UUID& id, std::vector<uint8_t> pending)
{
    PoolMessage message;
    message.kind = PoolMessage::Kind::Move;
    message.token = token;
    message.id = idBytes(id);
    message.bytes = std::move(pending);
    send(message);
}

void WorkerChannel::readLoop(void (*onGone)())
{
    PoolMessage message;
    while (receivePoolMessage(socket_.get(), message) > 0) {
        if (message.kind == PoolMessage::Kind::Answer) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                if (asking_.contains(message.question))
                    answers_[message.question] = (message.flags & PoolMessage::kYes) != 0;
            }
            answered_.notify_all();
        } else if (message.kind == PoolMessage::Kind::Connection && message.fd) {
            // Each connection holds its thread for its whole life, as on the single-process server.
            ++serving_;
            std::thread([this, connection = std::move(message)]() mutable { serve(std::move(connection)); })
                .detach();
            message = PoolMessage();
        } else if (message.kind == PoolMessage::Kind::Retire) {
            // The service hands no connection here any more; one still served, such as one that moved away
            // and whose thread is finishing, keeps the worker until the service asks again.
            if (serving_.load() == 0) {
                onGone();
            } else {
                PoolMessage staying;
                staying.kind = PoolMessage::Kind::Staying;
                send(staying);
            }
        }
    }
    onGone();
}

void WorkerChannel::serve(PoolMessage message)
{
    const uint64_t token = message.token;
    try {
        Poco::Net::StreamSocket socket(new Poco::Net::StreamSocketImpl(message.fd.release()));
        if ((message.flags & PoolMessage::kMoved) != 0) {
            Poco::UUID id;
            id.copyFrom(reinterpret_cast<const char*>(message.id.data()));
            WebSocketRequestHandler handler(handlers_, settings_);
            handler.joinPool(this, token, message.slot);
            handler.continueMoved(socket, id, std::move(message.bytes));
        } else {
            auto* factory = new RequestHandlerFactory(handlers_, settings_);
            factory->setListeningPort(port_);
            factory->joinPool(this, token, message.slot, (message.flags & PoolMessage::kRefused) != 0);
            auto* params = new Poco::Net::HTTPServerParams;
            params->setTimeout(Poco::Timespan(settings_.requestTimeout, 0));
            Poco::Net::HTTPServerConnection connection(socket, params, factory);
            reading(token);
            connection.run();
        }
    } catch (const Poco::Exception& exception) {
        ServerLog::write("Connection ended: " + exception.displayText(), Poco::Message::PRIO_WARNING);
    } catch (const std::exception& exception) {
        ServerLog::write(std::string("Connection ended: ") + exception.what(), Poco::Message::PRIO_WARNING);
    }
    ended(token);
    --serving_;
}
