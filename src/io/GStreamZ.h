#pragma once
// A buffered input stream that decompresses gzip data (one or more members) on the fly. Data that is
// not gzip, and bytes that follow the last member, are handed out unchanged.

#include "io/GBufferedInputStream.h"

#include <cstdint>
#include <memory>

class GReporter;

class GBufferedInputStreamZ : public GBufferedInputStream {
public:
    // Status values, zlib's codes.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kEnd = 1;
    static constexpr int32_t kReadError = -1;
    static constexpr int32_t kDataError = -3;
    // The output grew past the allowed multiple of the input.
    static constexpr int32_t kRatioExceeded = -5;
    // What reads give once the ratio was exceeded (FACILITY_ITF, a code of this stream's own).
    static constexpr HRESULT kRatioExceededResult = static_cast<HRESULT>(0x80040A01u);
    // Output per input byte allowed by default, and the output below which the ratio is not checked, so
    // ordinary worlds (3 to 20 to 1) and small highly compressible ones read whatever their ratio.
    static constexpr int32_t kDefaultMaxRatio = 200;
    static constexpr uint64_t kRatioCheckBytes = uint64_t{64} << 20;

    // The compressed input is read through a buffer of capacity bytes (at least 2), starting with the
    // count given bytes (with none, the buffer is filled at once and that fill's result goes to result).
    // result is E_FAIL when the inflater cannot start, the buffer has no memory or the header is invalid.
    GBufferedInputStreamZ(IStream* source, int32_t capacity, int32_t count, const unsigned char* bytes,
                          HRESULT* result);

    // Decompressed bytes. A data error or CRC mismatch ends the data: that call returns what was produced,
    // later calls E_FAIL. A failing source's result comes back with the bytes produced so far.
    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override;
    // The decompressed data cannot be repositioned.
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override;
    HRESULT readWithoutReadAhead(void* dst, uint32_t count, uint32_t* read) override;
    HRESULT peek(void* dst, uint32_t count, uint32_t* read) override;
    // Only data handed out unchanged lies in the buffer; inflated data does not.
    bool bufferedBytes(const uint8_t*& data, int32_t& position, int32_t& length) override;
    // Ends the inflater; later reads fail.
    HRESULT close() override;

    // 0 allows any ratio.
    void setInflationRatioLimit(int32_t ratio) { maxRatio_ = ratio < 0 ? 0 : ratio; }
    int32_t inflationRatioLimit() const { return maxRatio_; }

    int32_t status() const { return status_; }
    bool isPassThrough() const { return passThrough_ != 0; }

protected:
    ~GBufferedInputStreamZ() override;

private:
    struct Inflater;

    void startMember();
    // Makes at least n unread input bytes lie together in the buffer, unless the input ends first.
    void ensureInput(int32_t n);
    // Next input byte, or -1 at the end of the input (or after a source error).
    int nextByte();
    // A 32-bit little-endian trailer word; false when the input ends inside it.
    bool readWord(uint32_t* value);
    void noteSourceError(HRESULT hr);

    std::unique_ptr<Inflater> inflater_;
    int32_t status_ = kOk;
    uint8_t inputEnded_ = 0;
    uint32_t crc_ = 0;
    uint8_t passThrough_ = 0;
    char mode_ = 'r';
    HRESULT sourceError_ = S_OK;
    int32_t maxRatio_ = kDefaultMaxRatio;
    uint64_t compressedBytes_ = 0;
    uint64_t inflatedBytes_ = 0;
};

// The inflating stream that stream is, or reads through a buffer; null when it is neither.
GBufferedInputStreamZ* inflatingStreamOf(IStream* stream);

// Reports, as a located read error, that a compressed stream expanded past its ratio limit and was stopped.
// position may be empty; the ratio is the stream's when it is an inflating stream.
void reportInflationRefused(GReporter* reporter, const wchar_t* position, const wchar_t* sourceName,
                            IStream* stream);
