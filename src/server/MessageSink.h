#pragma once

// Where a session's messages go: one connection's socket. Every message is sent whole.

#include <cstddef>

class MessageSink {
public:
    // Sends one binary message; throws the network library's exception when the connection fails.
    virtual void sendMessage(const void* data, size_t size) = 0;

protected:
    ~MessageSink() = default;
};
