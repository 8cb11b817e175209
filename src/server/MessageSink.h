#pragma once

// Where a session's messages go: one connection. Every message is queued whole for the connection's
// writer; none of these waits on the network.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MessageSink {
public:
    // A message that is never dropped: an answer, "LOADURL:", a session reply.
    virtual void sendMessage(const void* data, size_t size) = 0;
    // A frame: it replaces a frame not yet sent.
    virtual void sendFrame(const void* data, size_t size) { sendMessage(data, size); }
    // A frame handed over whole: the connection holds it until it is sent or replaced, unchanged and
    // uncopied.
    virtual void sendSharedFrame(std::shared_ptr<const std::vector<uint8_t>> frame)
    {
        if (frame)
            sendFrame(frame->data(), frame->size());
    }
    // A console line: the connection keeps a bounded number of them, besides the kept ones (a load's
    // outcome, a count of dropped lines), which it never drops.
    virtual void sendConsole(const std::string& line, bool /*kept*/ = false) { sendMessage(line.data(), line.size()); }
    // The session's thread ran out of memory and ended: the connection tells its page and closes.
    virtual void sessionOutOfMemory() {}

protected:
    ~MessageSink() = default;
};
