#pragma once

// The receiving side of the collaboration wire: raw bytes from the socket are held, complete frames found,
// unescaped, deciphered and handed on as messages; a framing fault is handed on as a status instead, and
// ends the scan. All buffers are allocated with the decoder; only each decoded message is copied out.

#include "net/CFrameEscaping.h"
#include "net/CWireCipher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// One entry of a client's incoming queue: a message (type byte and body), or a disconnection status.
struct CIncoming {
    std::vector<uint8_t> message;
    int32_t status = 0;
};

class CFrameDecoder {
public:
    static constexpr size_t kReceiveBufferSize = kMaxWireFrame;
    // Status entries: 3 a run length above 31 or a frame too short for a type byte, 5 a message past
    // kMaxWireMessage or a full buffer without a frame end, 8 a run length of 0.
    static constexpr int32_t kStatusMalformed = 3;
    static constexpr int32_t kStatusTooLong = 5;
    static constexpr int32_t kStatusEmptyRun = 8;

    CFrameDecoder();

    // Where the next read goes, and how much room is left there.
    uint8_t* freeSpace() { return buffer_->data() + held_; }
    size_t freeBytes() const { return buffer_->size() - held_; }
    size_t held() const { return held_; }

    // Takes count bytes just read into freeSpace and queues what they complete; true when a message with
    // the attention flag (bit 1 of its last trailing byte) was among them.
    bool added(size_t count, const CCipherKeys& keys, std::deque<CIncoming>& queue);
    void reset();

private:
    // Both buffers are large; they sit on the heap.
    std::unique_ptr<std::array<uint8_t, kReceiveBufferSize>> buffer_;
    std::unique_ptr<std::array<uint8_t, kMaxWireMessage>> decoded_;
    size_t held_ = 0;
    // The first byte not examined yet, and whether the byte before it ends in an open zero.
    size_t scanned_ = 0;
    bool afterZero_ = false;
};
