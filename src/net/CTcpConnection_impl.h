#pragma once

// A TCP connection over a Poco StreamSocket: it connects without blocking and its owner polls it once per
// frame. Only send blocks, and for at most the send timeout (5 s unless the creator says otherwise): a
// peer that stops reading cannot hold the session's thread for longer. Socket errors of available,
// receive and send reach the caller as Poco exceptions.

#include "base/GString.h"
#include "net/CRefCountible.h"

#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class CTcpConnection_impl : public CRefCountible {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kConnecting = 1;
    static constexpr int32_t kConnected = 2;
    static constexpr int32_t kFailed = 3;

    explicit CTcpConnection_impl(Poco::Timespan sendTimeout = Poco::Timespan(5, 0));
    ~CTcpConnection_impl() override;

    // Starts connecting to host:port (the port as 16 bits; the name is resolved here); state 1, or 3 when
    // the name or the socket fails. A connection in state 1 or 2 is closed first.
    virtual void connect(const wchar_t* host, int32_t port);
    // From state 1 or 2: closes the socket, forgets host and port, state 0.
    virtual void close();
    // The state, after one zero-timeout look at a pending connect.
    virtual int32_t getState();
    virtual const GString& getHost() const { return host_; }
    virtual int32_t getPort() const { return port_; }
    // Bytes a receive takes without blocking; 1 while none are queued but the socket reads (the peer's
    // end or an error), so that a receive reports it. 0 without a socket.
    virtual size_t available();
    // Bytes read; 0 when the peer has closed.
    virtual size_t receive(uint8_t* buffer, size_t count);
    // Writes all count bytes, waiting at most the send timeout for room each time.
    virtual size_t send(const uint8_t* buffer, size_t count);

private:
    int32_t state_ = kIdle;
    GString host_;
    int32_t port_ = 0;
    Poco::Timespan sendTimeout_;
    std::unique_ptr<Poco::Net::StreamSocket> socket_;
};

// A new idle connection.
ComRef<CTcpConnection_impl> createTcpConnection(Poco::Timespan sendTimeout = Poco::Timespan(5, 0));
