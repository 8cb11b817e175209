/*
 * Drives one Poco stream socket through the states idle, connecting, connected and failed. connect
 * only starts the attempt; the move to connected happens inside getState, so the owner has to keep
 * calling it before it sends. available, receive and send look at the socket pointer and not at
 * the state, and they let Poco exceptions through, while connect and getState turn them into the
 * failed state.
 */
#include "net/CTcpConnection_impl.h"

#include "net/CWireText.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <algorithm>
#include <climits>
#include <string>
#include <sys/socket.h>

CTcpConnection_impl::CTcpConnection_impl(Poco::Timespan sendTimeout) : sendTimeout_(sendTimeout) {}

CTcpConnection_impl::~CTcpConnection_impl() = default;

void CTcpConnection_impl::connect(const wchar_t* host, int32_t port)
{
    if (state_ == kConnecting || state_ == kConnected)
        close();
    host_ = host;
    port_ = port;
    try {
        std::string utf8;
        // The exception lands in the catch below, so an unconvertible name ends in state 3 just as
        // an unresolvable one does.
        if (!utf8FromWide(host, utf8))
            throw Poco::Net::HostNotFoundException("host name is not valid text");
        const Poco::Net::SocketAddress address(utf8, static_cast<uint16_t>(port));
        socket_ = std::make_unique<Poco::Net::StreamSocket>(address.family());
        socket_->connectNB(address);
        state_ = kConnecting;
    } catch (const Poco::Exception&) {
        socket_.reset();
        state_ = kFailed;
    }
}

void CTcpConnection_impl::close()
{
    // A failed connection is left as it is, with state 3, host and port still readable; the next
    // connect replaces them.
    if (state_ != kConnecting && state_ != kConnected)
        return;
    if (socket_) {
        try {
            socket_->close();
        } catch (const Poco::Exception&) {
            // The descriptor is gone either way.
        }
        socket_.reset();
    }
    host_ = GString();
    port_ = 0;
    state_ = kIdle;
}

int32_t CTcpConnection_impl::getState()
{
    if (state_ != kConnecting)
        return state_;
    if (!socket_) {
        state_ = kIdle;
        return state_;
    }
    try {
        if (socket_->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_WRITE)) {
            // A refused connect reads as writable too; its error decides.
            if (socket_->impl()->socketError() != 0) {
                state_ = kFailed;
                return state_;
            }
            socket_->setNoDelay(true);
            // connectNB left the socket non-blocking. send counts on blocking writes bounded by
            // the send timeout, so both are set before the state says connected.
            socket_->setBlocking(true);
            socket_->setSendTimeout(sendTimeout_);
            state_ = kConnected;
        }
        if (socket_->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_ERROR))
            state_ = kFailed;
    } catch (const Poco::Exception&) {
        state_ = kFailed;
    }
    return state_;
}

size_t CTcpConnection_impl::available()
{
    if (!socket_)
        return 0;
    const int queued = socket_->available();
    if (queued > 0)
        return static_cast<size_t>(queued);
    // Zero queued bytes can mean a quiet peer or a closed one. Only the closed or failed socket
    // also polls readable, and the 1 makes the caller receive and find out.
    return socket_->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ) ? 1 : 0;
}

size_t CTcpConnection_impl::receive(uint8_t* buffer, size_t count)
{
    if (!socket_)
        return 0;
    // Poco takes an int length, so a larger count is cut to INT_MAX and the caller gets a short
    // read.
    const int received = socket_->receiveBytes(buffer, static_cast<int>(std::min<size_t>(count, INT_MAX)));
    return received > 0 ? static_cast<size_t>(received) : 0;
}

size_t CTcpConnection_impl::send(const uint8_t* buffer, size_t count)
{
    if (!socket_)
        return 0;
    size_t sent = 0;
    while (sent < count) {
        const int chunk = static_cast<int>(std::min<size_t>(count - sent, INT_MAX));
        // A write may take only part of the chunk, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the process.
        const int written = socket_->sendBytes(buffer + sent, chunk, MSG_NOSIGNAL);
        if (written <= 0)
            throw Poco::Net::NetException("the connection takes no more bytes");
        sent += static_cast<size_t>(written);
    }
    return sent;
}

ComRef<CTcpConnection_impl> createTcpConnection(Poco::Timespan sendTimeout)
{
    return makeCounted<CTcpConnection_impl>(sendTimeout);
}
