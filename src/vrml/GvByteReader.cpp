#include "vrml/GvByteReader.h"

#include <algorithm>
#include <cstring>

#include "base/GStopCheck.h"
#include "io/GBufferedInputStream.h"

namespace {

constexpr int32_t kByteReaderBufferSize = 65536;

}  // namespace

GvByteReader::GvByteReader(IStream* source) { setSource(source); }

GvByteReader::~GvByteReader()
{
    syncStream();
    if (stream_)
        stream_->Release();
}

void GvByteReader::setSource(IStream* source)
{
    syncStream();
    if (stream_)
        stream_->Release();
    stream_ = nullptr;
    if (source) {
        auto* buffered = dynamic_cast<GBufferedInputStream*>(source);
        const uint8_t* data = nullptr;
        int32_t position = 0;
        int32_t length = 0;
        // Only a stream whose buffer holds its own bytes can step back over one; an inflating stream's
        // buffer holds compressed input and gets a buffered stream in front.
        if (buffered && buffered->bufferedBytes(data, position, length)) {
            buffered->AddRef();
            stream_ = buffered;
        } else {
            stream_ = new GBufferedInputStream(source, kByteReaderBufferSize);
        }
    }
    begin_ = next_ = end_ = nullptr;
    mode = kUtf8;
    bytesToStepBack = 0;
    atEnd = 0;
    status = 0;
    pendingCount_ = 0;
    lastFromStream_ = false;
}

void GvByteReader::setBytes(const uint8_t* begin, const uint8_t* end)
{
    setSource(nullptr);
    begin_ = next_ = begin;
    end_ = end;
}

GBufferedInputStream* GvByteReader::stream()
{
    syncStream();
    return stream_;
}

void GvByteReader::syncStream()
{
    // Bytes set without a stream stay the window until another source replaces them.
    if (!stream_)
        return;
    if (begin_)
        stream_->setReadPosition(static_cast<int32_t>(next_ - begin_));
    begin_ = next_ = end_ = nullptr;
}

void GvByteReader::takeWindow()
{
    begin_ = next_ = end_ = nullptr;
    const uint8_t* data = nullptr;
    int32_t position = 0;
    int32_t length = 0;
    if (!stream_->bufferedBytes(data, position, length) || position < 0 || position > length)
        return;
    begin_ = data;
    next_ = data + position;
    end_ = data + length;
}

bool GvByteReader::readByteSlow(uint8_t& byte)
{
    lastFromStream_ = false;
    if (pendingCount_ > 0) {
        byte = pending_[--pendingCount_];
        return true;
    }
    if (!stream_ || atEnd) {
        atEnd = 1;
        return false;
    }
    if (stopRequested(stop)) {
        atEnd = 1;
        status = kStoppedResult;
        return false;
    }
    // The stream refills its buffer as a one-byte read always did; the rest of the buffer is then read
    // in place.
    syncStream();
    uint32_t got = 0;
    const HRESULT hr = stream_->Read(&byte, 1, &got);
    if (got == 1) {
        lastFromStream_ = true;
        takeWindow();
        return true;
    }
    atEnd = 1;
    status = hr;
    return false;
}

void GvByteReader::unreadByteSlow(uint8_t byte)
{
    // Bytes given back earlier come before the stream's position, so later ones must queue behind them.
    const bool fromStream = lastFromStream_;
    lastFromStream_ = false;
    if (fromStream && pendingCount_ == 0 && stream_) {
        syncStream();
        const bool steppedBack = stream_->unread(1) == S_OK;
        takeWindow();
        if (steppedBack)
            return;
    }
    if (pendingCount_ < static_cast<int32_t>(sizeof(pending_)))
        pending_[pendingCount_++] = byte;
    atEnd = 0;
}

uint32_t GvByteReader::readRaw(void* buffer, uint32_t count)
{
    syncStream();
    lastFromStream_ = false;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count && pendingCount_ > 0)
        out[done++] = pending_[--pendingCount_];
    if (done == count)
        return done;
    if (!stream_ && next_ != end_) {
        const uint32_t n = std::min(count - done, static_cast<uint32_t>(end_ - next_));
        std::memcpy(out + done, next_, n);
        next_ += n;
        done += n;
        if (done == count)
            return done;
    }
    if (!stream_ || atEnd) {
        atEnd = 1;
        return done;
    }
    while (done < count) {
        uint32_t got = 0;
        const HRESULT hr = stream_->Read(out + done, count - done, &got);
        if (got > count - done)
            got = count - done;
        done += got;
        if (FAILED(hr) || got == 0) {
            atEnd = 1;
            status = hr;
            break;
        }
    }
    return done;
}
