/*
 * Inflates gzip data while it is read, with zlib handling the raw deflate part and the gzip
 * framing parsed by hand. The constructor fills the input buffer, starts zlib and has startMember
 * check the first header. Read then inflates from that buffer straight into the caller's memory,
 * checks the trailer of a finished member and calls startMember again for what follows. Inflating
 * goes on while status_ is kOk; passThrough_ hands reads over to the base class instead. The
 * refill helpers record inputEnded_ and sourceError_, by which a truncated stream is told from a
 * failing source.
 */
#include "io/GStreamZ.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <zlib.h>

#include "io/GReporter.h"

namespace {

constexpr int kGzipMagic0 = 0x1F;
constexpr int kGzipMagic1 = 0x8B;
constexpr int kMethodDeflate = 8;
constexpr int kFlagHeaderCrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagName = 0x08;
constexpr int kFlagComment = 0x10;
// A header with one of these bits set is refused, because the bits could announce fields the
// parser cannot step over.
constexpr int kFlagsReserved = 0xE0;
// The two magic bytes must fit in the buffer together to be given back when they do not match.
constexpr int32_t kMinimumCapacity = 2;

}

// Owns zlib's state. ready is set after a successful inflateInit2 and cleared by end(), so
// inflateEnd runs once at most even when close() comes before the destructor.
struct GBufferedInputStreamZ::Inflater {
    z_stream stream{};
    bool ready = false;

    ~Inflater()
    {
        end();
    }
    void end()
    {
        if (ready)
            inflateEnd(&stream);
        ready = false;
    }
};

GBufferedInputStreamZ::GBufferedInputStreamZ(IStream* source, int32_t capacity, int32_t count,
                                             const unsigned char* bytes, HRESULT* result)
    : GBufferedInputStream(source, std::max(capacity, kMinimumCapacity), count, bytes)
{
    // The base class may have been given more than the caller asked for, so the fill below must
    // use the buffer's real size.
    capacity = buffer_.capacity();
    HRESULT hr = S_OK;
    if (count <= 0 && buffer_.hasMemory())
        hr = fill(capacity);

    inflater_.reset(new (std::nothrow) Inflater);
    // Raw deflate data: the gzip framing is parsed here.
    if (inflater_ && inflateInit2(&inflater_->stream, -MAX_WBITS) == Z_OK)
        inflater_->ready = true;

    if (!inflater_ || !inflater_->ready || !buffer_.hasMemory()) {
        status_ = kDataError;
        hr = E_FAIL;
    } else {
        // A failure of the first fill stays in hr; the source error noted while parsing the header
        // is used only when that fill succeeded.
        startMember();
        if (status_ == kDataError)
            hr = E_FAIL;
        else if (status_ == kReadError && SUCCEEDED(hr))
            hr = sourceError_;
    }
    if (result)
        *result = hr;
}

// Defined here because the unique_ptr needs the complete Inflater type to delete it.
GBufferedInputStreamZ::~GBufferedInputStreamZ() = default;

// Ends the input too, so no refill is tried after a failure; sourceError_ later turns the apparent
// end into kReadError.
void GBufferedInputStreamZ::noteSourceError(HRESULT hr)
{
    sourceError_ = hr;
    inputEnded_ = 1;
}

void GBufferedInputStreamZ::ensureInput(int32_t n)
{
    // n must not exceed the capacity. Example with n = 2 and a capacity of 2: a lone unread 0x1F
    // moves to index 0, want is 1, and the next byte lands at index 1.
    while (buffer_.available() < n && !inputEnded_) {
        // Move the unread tail to the front and read behind it, so a magic number split across two
        // refills can still be given back whole.
        const int32_t keep = std::max(buffer_.available(), 0);
        unsigned char* data = buffer_.data();
        if (keep > 0)
            std::memmove(data, data + buffer_.position(), size_t(keep));
        const int32_t want = buffer_.capacity() - keep;
        uint32_t got = 0;
        const HRESULT hr = source_ ? source_->Read(data + keep, uint32_t(want), &got) : E_UNEXPECTED;
        // A source that reports more than was asked for must not push the length past the buffer.
        got = std::min(got, uint32_t(want));
        endOfSource_ = got < uint32_t(want);
        buffer_.setPosition(0);
        // The length is set before hr is looked at, so bytes delivered along with a failure are
        // kept. A short read does not end the loop; only a failure or a read of nothing sets
        // inputEnded_.
        buffer_.setLength(keep + int32_t(got));
        if (FAILED(hr))
            noteSourceError(hr);
        else if (got == 0)
            inputEnded_ = 1;
    }
}

int GBufferedInputStreamZ::nextByte()
{
    if (buffer_.available() <= 0) {
        if (inputEnded_)
            return -1;
        const HRESULT hr = fill(buffer_.capacity());
        if (FAILED(hr)) {
            noteSourceError(hr);
            return -1;
        }
        if (buffer_.available() <= 0) {
            inputEnded_ = 1;
            return -1;
        }
    }
    const int32_t position = buffer_.position();
    buffer_.setPosition(position + 1);
    return buffer_.data()[position];
}

bool GBufferedInputStreamZ::readWord(uint32_t* value)
{
    // The first byte is the lowest: 78 56 34 12 gives 0x12345678. On false, *value is left alone.
    uint32_t word = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int c = nextByte();
        if (c < 0)
            return false;
        word |= uint32_t(c) << shift;
    }
    *value = word;
    return true;
}

// Runs once from the constructor and again after each good trailer. It leaves the buffer at the
// first deflate byte with status_ kOk, or sets the status or passThrough_ that stops inflating.
void GBufferedInputStreamZ::startMember()
{
    crc_ = crc32(0L, Z_NULL, 0);
    ensureInput(2);
    const int32_t available = buffer_.available();
    // No bytes at all where a member could begin is the regular end, so an empty source reads as
    // empty data, not as an error.
    if (available <= 0) {
        status_ = FAILED(sourceError_) ? kReadError : kEnd;
        return;
    }
    const unsigned char* next = buffer_.data() + buffer_.position();
    if (available < 2 || next[0] != kGzipMagic0 || next[1] != kGzipMagic1) {
        // Not gzip: the bytes stay in the buffer for the plain buffered reads.
        passThrough_ = 1;
        status_ = kOk;
        return;
    }
    buffer_.setPosition(buffer_.position() + 2);

    // Stays set once a byte was missing, so the optional fields below can be skipped without
    // checks and judged once at the end.
    bool ended = false;
    auto byte = [&]() {
        const int c = nextByte();
        ended |= c < 0;
        return c;
    };
    const int method = byte();
    const int flags = byte();
    if (method != kMethodDeflate || flags < 0 || (flags & kFlagsReserved) != 0) {
        status_ = FAILED(sourceError_) ? kReadError : kDataError;
        return;
    }
    for (int i = 0; i < 6; ++i)  // modification time, extra flags, operating system
        byte();
    // The optional fields have a fixed order: extra, name, comment, header CRC. The extra field's
    // length is low byte first, so 0x05 0x01 means 261 bytes to skip.
    if (flags & kFlagExtra) {
        const int low = byte();
        const int high = byte();
        if (low >= 0 && high >= 0) {
            for (int length = low | (high << 8); length > 0 && byte() >= 0; --length) {
            }
        }
    }
    if (flags & kFlagName) {
        // Stops at the terminating zero and also at -1, when the input ends inside the name.
        for (int c = byte(); c > 0; c = byte()) {
        }
    }
    if (flags & kFlagComment) {
        for (int c = byte(); c > 0; c = byte()) {
        }
    }
    if (flags & kFlagHeaderCrc) {
        byte();
        byte();
    }
    if (FAILED(sourceError_))
        status_ = kReadError;
    else
        status_ = ended ? kDataError : kOk;
}

HRESULT GBufferedInputStreamZ::Read(void* dst, uint32_t count, uint32_t* read)
{
    if (passThrough_)
        return GBufferedInputStream::Read(dst, count, read);
    uint32_t local = 0;
    uint32_t& done = read ? *read : local;
    done = 0;
    // Tested before the general failures so that later reads keep giving this result rather than
    // E_FAIL.
    if (status_ == kRatioExceeded)
        return kRatioExceededResult;
    if (mode_ != 'r' || status_ == kDataError || status_ == kReadError || !inflater_ || !inflater_->ready)
        return E_FAIL;
    if (status_ == kEnd || count == 0)
        return S_OK;
    if (!dst)
        return E_INVALIDARG;

    z_stream& z = inflater_->stream;
    auto* out = static_cast<Bytef*>(dst);
    // First output byte not yet counted in crc_. A member can end in the middle of the caller's
    // block, so the CRC is brought up to date there and once more after the loop.
    Bytef* crcStart = out;
    z.next_out = out;
    z.avail_out = count;
    HRESULT result = S_OK;
    const HRESULT errorBefore = sourceError_;

    while (status_ == kOk && !passThrough_ && z.avail_out > 0) {
        // With the input ended, inflate is still called with no input, since zlib may hold output
        // that did not fit before.
        if (buffer_.available() <= 0 && !inputEnded_) {
            const HRESULT hr = fill(buffer_.capacity());
            if (FAILED(hr)) {
                noteSourceError(hr);
                status_ = kReadError;
                result = hr;
                break;
            }
            if (buffer_.available() <= 0)
                inputEnded_ = 1;
        }
        const int32_t position = buffer_.position();
        // Set anew each round, because readWord and startMember move the position and may refill
        // the buffer.
        z.next_in = buffer_.data() + position;
        z.avail_in = uInt(std::max(buffer_.available(), 0));
        const uInt inBefore = z.avail_in;
        const uInt outBefore = z.avail_out;
        const int err = inflate(&z, Z_NO_FLUSH);
        // inflate stops right behind the deflate data, so writing the position back lets readWord
        // start at the trailer.
        buffer_.setPosition(int32_t(z.next_in - buffer_.data()));
        compressedBytes_ += inBefore - z.avail_in;
        inflatedBytes_ += outBefore - z.avail_out;
        // Both totals run across members and calls. With the limit at 200, 100 MiB of output
        // (104857600 / 200 = 524288) stops the read if less than 512 KiB of deflate data went in.
        if (maxRatio_ > 0 && inflatedBytes_ > kRatioCheckBytes &&
            inflatedBytes_ / uint64_t(maxRatio_) > compressedBytes_) {
            // A bomb: the read ends here instead of at the memory limit, long after.
            status_ = kRatioExceeded;
            result = kRatioExceededResult;
            break;
        }

        if (err == Z_STREAM_END) {
            crc_ = crc32(crc_, crcStart, uInt(z.next_out - crcStart));
            // startMember resets crc_, so the next member's bytes must be counted from here.
            crcStart = z.next_out;
            uint32_t storedCrc = 0;
            uint32_t storedLength = 0;
            if (!readWord(&storedCrc) || storedCrc != crc_ || !readWord(&storedLength)) {
                status_ = FAILED(sourceError_) ? kReadError : kDataError;
                break;
            }
            startMember();
            if (status_ == kOk && !passThrough_)
                inflateReset(&z);
        } else if (err == Z_BUF_ERROR) {
            // No progress: either the input is used up (refill next round) or it has ended inside a
            // member, which is a truncated stream rather than a clean end.
            if (inputEnded_ || buffer_.available() > 0) {
                status_ = FAILED(sourceError_) ? kReadError : kDataError;
                break;
            }
        } else if (err != Z_OK) {
            status_ = kDataError;
            break;
        }
    }
    crc_ = crc32(crc_, crcStart, uInt(z.next_out - crcStart));
    done = count - z.avail_out;
    // dst is the caller's and must not stay in zlib's state after the call.
    z.next_out = Z_NULL;
    z.avail_out = 0;
    if (result == S_OK && sourceError_ != errorBefore && FAILED(sourceError_))
        result = sourceError_;
    // An error met before any byte came out must not look like the end of the data.
    if (result == S_OK && done == 0 && (status_ == kDataError || status_ == kReadError))
        result = E_FAIL;
    return result;
}

HRESULT GBufferedInputStreamZ::readWithoutReadAhead(void* dst, uint32_t count, uint32_t* read)
{
    return Read(dst, count, read);
}

HRESULT GBufferedInputStreamZ::peek(void* dst, uint32_t count, uint32_t* read)
{
    if (passThrough_)
        return GBufferedInputStream::peek(dst, count, read);
    // Inflated bytes are not kept in the buffer, so showing them would consume them.
    if (read)
        *read = 0;
    return E_NOTIMPL;
}

bool GBufferedInputStreamZ::bufferedBytes(const uint8_t*& data, int32_t& position, int32_t& length)
{
    return passThrough_ && GBufferedInputStream::bufferedBytes(data, position, length);
}

HRESULT GBufferedInputStreamZ::Seek(LARGE_INTEGER, uint32_t, ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

HRESULT GBufferedInputStreamZ::close()
{
    if (inflater_)
        inflater_->end();
    mode_ = 0;
    return S_OK;
}

GBufferedInputStreamZ* inflatingStreamOf(IStream* stream)
{
    // The direct test comes first because an inflating stream is a buffered stream as well. Only
    // one level of source is looked through; a null stream gives null.
    if (auto* inflating = dynamic_cast<GBufferedInputStreamZ*>(stream))
        return inflating;
    const auto* buffered = dynamic_cast<GBufferedInputStream*>(stream);
    return buffered != nullptr ? dynamic_cast<GBufferedInputStreamZ*>(buffered->sourceStream()) : nullptr;
}

void reportInflationRefused(GReporter* reporter, const wchar_t* position, const wchar_t* sourceName, IStream* stream)
{
    const GBufferedInputStreamZ* inflating = inflatingStreamOf(stream);
    const int32_t ratio = inflating != nullptr ? inflating->inflationRatioLimit() : GBufferedInputStreamZ::kDefaultMaxRatio;
    // Position "4:7" and source "a.wrz" print as "4:7 in a.wrz"; without a position only "in
    // a.wrz" is printed.
    const bool located = position != nullptr && position[0] != 0;
    reportError(reporter, L"File read error : %s%s%s: the compressed data expands more than %d:1, reading stopped",
                located ? position : L"", located ? L" in " : L"in ", sourceName != nullptr ? sourceName : L"", ratio);
}
