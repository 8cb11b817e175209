/*
 * Collects socket bytes in one buffer, finds frame ends by a scan that resumes where the last call
 * stopped, and turns each complete frame into a queue entry. The caller reads into freeSpace and
 * then calls added. A frame is unescaped into decoded_, deciphered in place there and copied out
 * without its two trailing bytes.
 */
#include "net/CFrameDecoder.h"

#include <cstring>

CFrameDecoder::CFrameDecoder()
    : buffer_(std::make_unique<std::array<uint8_t, kReceiveBufferSize>>()),
      decoded_(std::make_unique<std::array<uint8_t, kMaxWireMessage>>())
{
}

void CFrameDecoder::reset()
{
    held_ = 0;
    scanned_ = 0;
    afterZero_ = false;
}

bool CFrameDecoder::added(size_t count, const CCipherKeys& keys, std::deque<CIncoming>& queue)
{
    held_ += count;
    uint8_t* bytes = buffer_->data();
    bool attention = false;
    size_t frameStart = 0;
    for (; scanned_ < held_; ++scanned_) {
        const uint8_t byte = bytes[scanned_];
        // A zero opens a run; the byte after it is a run length (1 to 31) unless its low five bits are all
        // zero, which ends the frame.
        if (!afterZero_) {
            afterZero_ = byte == 0;
            continue;
        }
        afterZero_ = false;
        if ((byte & 0x1F) != 0)
            continue;
        size_t length = 0;
        // The scan stands on the second terminator byte: for 41 00 00 from index 0, scanned_ is 2
        // and one byte is unescaped.
        const CUnescapeResult result =
            unescapeZeroRuns(bytes + frameStart, scanned_ - 1 - frameStart, decoded_->data(), decoded_->size(), length);
        if (result == CUnescapeResult::Done && length < 3)
            queue.push_back({{}, kStatusMalformed});
        else if (result != CUnescapeResult::Done)
            queue.push_back({{}, static_cast<int32_t>(result)});
        if (result != CUnescapeResult::Done || length < 3) {
            // Drops the held bytes after the bad frame too; messages queued before it stay.
            reset();
            return attention;
        }
        decipherMessage(keys.receiveKey, keys.receiveIV, decoded_->data(), length);
        attention = attention || ((*decoded_)[length - 1] & 0x02) != 0;
        queue.push_back({std::vector<uint8_t>(decoded_->data(), decoded_->data() + length - 2), 0});
        frameStart = scanned_ + 1;
    }
    // Moves the unfinished frame to the front; scanned_ shifts with it, so no byte is examined
    // twice.
    if (frameStart > 0) {
        std::memmove(bytes, bytes + frameStart, held_ - frameStart);
        held_ -= frameStart;
        scanned_ -= frameStart;
    }
    if (held_ == buffer_->size()) {
        queue.push_back({{}, kStatusTooLong});
        reset();
    }
    return attention;
}
