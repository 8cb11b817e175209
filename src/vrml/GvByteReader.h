#pragma once

#include <cstdint>

#include "platform/com/ComTypes.h"

class GBufferedInputStream;
struct IStream;

// The byte source of a text parser, owned by whoever opens the input (normally on the stack). It holds a
// counted reference to a buffered stream; any other IStream is wrapped in one.
class GvByteReader {
public:
    enum Mode : int32_t { kBytes = 0, kUtf8 = 1 };

    GvByteReader() = default;
    // A GBufferedInputStream is used as it is; any other stream gets a buffered stream in front.
    explicit GvByteReader(IStream* source);
    ~GvByteReader();
    GvByteReader(const GvByteReader&) = delete;
    GvByteReader& operator=(const GvByteReader&) = delete;

    // Replaces the source as the constructor does; mode UTF-8, not at end.
    void setSource(IStream* source);

    // One byte; false (at end set, status kept) when none arrived.
    bool readByte(uint8_t& byte);
    // Gives the byte just read back; the next readByte delivers it again.
    void unreadByte(uint8_t byte);
    // Up to count raw bytes (given-back bytes first); answers the number delivered.
    uint32_t readRaw(void* buffer, uint32_t count);

    GBufferedInputStream* stream() const { return stream_; }

    int32_t mode = kUtf8;
    // Length of the last invalid UTF-8 sequence.
    int32_t bytesToStepBack = 0;
    uint8_t atEnd = 0;
    // Result of the failing read; 0 or S_FALSE at a plain end.
    HRESULT status = 0;

private:
    GBufferedInputStream* stream_ = nullptr;
    // Bytes given back that the stream could not take back itself (across a refill), last given first.
    uint8_t pending_[8] = {};
    int32_t pendingCount_ = 0;
    // The stream can only step back over a byte that it delivered itself.
    bool lastFromStream_ = false;
};
