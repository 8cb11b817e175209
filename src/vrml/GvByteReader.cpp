#include "vrml/GvByteReader.h"

#include "io/GBufferedInputStream.h"

namespace {

constexpr int32_t kByteReaderBufferSize = 65536;

}  // namespace

GvByteReader::GvByteReader(IStream* source) { setSource(source); }

GvByteReader::~GvByteReader()
{
    if (stream_)
        stream_->Release();
}

void GvByteReader::setSource(IStream* source)
{
    if (stream_)
        stream_->Release();
    stream_ = nullptr;
    if (source) {
        if (auto* buffered = dynamic_cast<GBufferedInputStream*>(source)) {
            buffered->AddRef();
            stream_ = buffered;
        } else {
            stream_ = new GBufferedInputStream(source, kByteReaderBufferSize);
        }
    }
    mode = kUtf8;
    bytesToStepBack = 0;
    atEnd = 0;
    status = 0;
    pendingCount_ = 0;
    lastFromStream_ = false;
}

bool GvByteReader::readByte(uint8_t& byte)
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
    uint32_t got = 0;
    const HRESULT hr = stream_->Read(&byte, 1, &got);
    if (got == 1) {
        lastFromStream_ = true;
        return true;
    }
    atEnd = 1;
    status = hr;
    return false;
}

void GvByteReader::unreadByte(uint8_t byte)
{
    // Bytes given back earlier come before the stream's position, so later ones must queue behind them.
    const bool fromStream = lastFromStream_;
    lastFromStream_ = false;
    if (fromStream && pendingCount_ == 0 && stream_->unread(1) == S_OK)
        return;
    if (pendingCount_ < static_cast<int32_t>(sizeof(pending_)))
        pending_[pendingCount_++] = byte;
    atEnd = 0;
}

uint32_t GvByteReader::readRaw(void* buffer, uint32_t count)
{
    lastFromStream_ = false;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count && pendingCount_ > 0)
        out[done++] = pending_[--pendingCount_];
    if (done == count)
        return done;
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
