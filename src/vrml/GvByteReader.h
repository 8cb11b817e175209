#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/ComTypes.h"

class GBufferedInputStream;
struct IStream;

// The byte source of a text parser, owned by whoever opens the input (normally on the stack). It holds a
// counted reference to a buffered stream; any other IStream is wrapped in one. Bytes are taken straight
// from the stream's buffer where the stream allows it, so the per-byte path is a pointer step.
class GvByteReader {
public:
    enum Mode : int32_t { kBytes = 0, kUtf8 = 1 };

    GvByteReader() = default;
    // A GBufferedInputStream that holds its own bytes is used as it is; any other stream gets a buffered
    // stream in front.
    explicit GvByteReader(IStream* source);
    ~GvByteReader();
    GvByteReader(const GvByteReader&) = delete;
    GvByteReader& operator=(const GvByteReader&) = delete;

    // Replaces the source as the constructor does; mode UTF-8, not at end.
    void setSource(IStream* source);
    // Reads the bytes [begin, end) in place, without a stream: they stay the caller's and must outlive the
    // reads. Mode UTF-8, not at end.
    void setBytes(const uint8_t* begin, const uint8_t* end);

    // One byte; false (at end set, status kept) when none arrived.
    bool readByte(uint8_t& byte)
    {
        if (next_ != end_ && pendingCount_ == 0) {
            byte = *next_++;
            lastFromStream_ = true;
            return true;
        }
        return readByteSlow(byte);
    }
    // Gives the byte just read back; the next readByte delivers it again.
    void unreadByte(uint8_t byte)
    {
        if (lastFromStream_ && pendingCount_ == 0 && next_ != begin_) {
            lastFromStream_ = false;
            --next_;
            return;
        }
        unreadByteSlow(byte);
    }
    // Up to count raw bytes (given-back bytes first); answers the number delivered.
    uint32_t readRaw(void* buffer, uint32_t count);

    // The bytes that can be read in place, [next, end): none while given-back bytes wait. A caller that
    // reads some of them reports with skip(n), which counts as n readByte calls.
    const uint8_t* peekBegin() const { return pendingCount_ == 0 ? next_ : end_; }
    const uint8_t* peekEnd() const { return end_; }
    void skip(int32_t n)
    {
        next_ += n;
        lastFromStream_ = true;
    }
    // Forgets which byte came last, as a give-back does.
    void clearLast() { lastFromStream_ = false; }

    // The stream, with the bytes read in place accounted for.
    GBufferedInputStream* stream();

    int32_t mode = kUtf8;
    // Length of the last invalid UTF-8 sequence.
    int32_t bytesToStepBack = 0;
    uint8_t atEnd = 0;
    // Result of the failing read; 0 or S_FALSE at a plain end.
    HRESULT status = 0;
    // The browser's stop request: once set, the input ends at the next refill with kStoppedResult.
    const std::atomic<bool>* stop = nullptr;
    static constexpr HRESULT kStoppedResult = static_cast<HRESULT>(0x80004004u);

private:
    bool readByteSlow(uint8_t& byte);
    void unreadByteSlow(uint8_t byte);
    // Hands the position reached in the window back to the stream and forgets the window.
    void syncStream();
    // Takes the stream's unread buffered bytes as the window, when it holds its own data.
    void takeWindow();

    GBufferedInputStream* stream_ = nullptr;
    // The stream's buffer while it is read in place: [begin_, end_) is its content, next_ the next byte.
    const uint8_t* begin_ = nullptr;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    // Bytes given back that the stream could not take back itself (across a refill), last given first.
    uint8_t pending_[8] = {};
    int32_t pendingCount_ = 0;
    // The stream can only step back over a byte that it delivered itself.
    bool lastFromStream_ = false;
};
