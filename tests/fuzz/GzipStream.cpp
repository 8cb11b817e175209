// Gzip bytes through the decompressing stream, read in the ways its users read: whole reads of a size the
// input picks, peeks and reads that bypass the read-ahead.
#include "FuzzSupport.h"

#include "io/GMemoryStreams.h"
#include "io/GStreamZ.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Enough to pass every buffer boundary many times; a bomb stops here rather than filling the memory.
constexpr size_t kMostOutput = size_t{1} << 22;

struct Release {
    void operator()(GBufferedInputStreamZ* stream) const { stream->Release(); }
};

}  // namespace

int fuzzGzipStream(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the buffer size and the read pattern; the rest is the stream.
    const int32_t capacity = 2 + data[0] * 7;
    const uint8_t pattern = data[1];
    GStreamOnByteArray source(data + 2, static_cast<uint32_t>(size - 2));
    HRESULT result = S_OK;
    std::unique_ptr<GBufferedInputStreamZ, Release> stream(
        new GBufferedInputStreamZ(&source, capacity, 0, nullptr, &result));
    std::vector<uint8_t> buffer(1 + (pattern & 0x3F) * 97);
    size_t total = 0;
    for (int step = 0; total < kMostOutput; ++step) {
        uint32_t got = 0;
        HRESULT hr = S_OK;
        switch ((pattern >> 6) == 3 ? step % 3 : pattern >> 6) {
        case 1:
            hr = stream->peek(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
            fuzzsupport::check(got <= buffer.size(), "peek overran");
            got = 0;
            hr = stream->Read(buffer.data(), 1, &got);
            break;
        case 2:
            hr = stream->readWithoutReadAhead(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
            break;
        default:
            hr = stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
            break;
        }
        fuzzsupport::check(got <= buffer.size(), "read overran");
        if (FAILED(hr) || got == 0)
            break;
        total += got;
    }
    return 0;
}
