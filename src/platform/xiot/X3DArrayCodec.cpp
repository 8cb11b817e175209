#include "platform/xiot/X3DArrayCodec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include <libdeflate.h>
#include <zlib.h>

namespace xiot {

namespace {

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void putBigEndian32(std::string& out, uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// Inflates the stream in pieces into a small buffer, handing each to take(data, size), which answers false to
// stop. True when the stream ended whole and take took every piece.
template <class Take>
bool inflatePieces(std::string_view deflated, Take&& take)
{
    constexpr size_t kBufferBytes = 65536;
    // zlib counts in uInt: the input goes in in pieces too.
    constexpr size_t kInputPiece = size_t{1} << 30;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBufferBytes]);
    size_t consumed = 0;
    int status = Z_OK;
    bool taken = true;
    while (status == Z_OK) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data() + consumed));
        stream.avail_in = static_cast<uInt>(std::min(deflated.size() - consumed, kInputPiece));
        stream.next_out = buffer.get();
        stream.avail_out = static_cast<uInt>(kBufferBytes);
        const uInt inBefore = stream.avail_in;
        status = inflate(&stream, Z_NO_FLUSH);
        consumed += inBefore - stream.avail_in;
        const size_t made = kBufferBytes - stream.avail_out;
        if (made > 0 && !take(buffer.get(), made)) {
            taken = false;
            break;
        }
        if (status == Z_BUF_ERROR && made == 0 && inBefore == stream.avail_in)
            break;
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
    return taken && status == Z_STREAM_END;
}

// Deflates count four-octet words onto the end of out, word(i) giving the i-th, through small buffers: the
// words are never laid out whole. The fastest level: number arrays gain little from the slower ones, and
// the delta layout has already made index lists small.
template <class Word>
void deflateWords(std::string& out, size_t count, Word&& word)
{
    constexpr size_t kPieceWords = 16384;
    constexpr size_t kBufferBytes = 65536;
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK)
        return;
    out.reserve(out.size() + compressBound(static_cast<uLong>(std::min<size_t>(count * 4, ULONG_MAX))));
    const std::unique_ptr<uint8_t[]> in(new uint8_t[kPieceWords * 4]);
    const std::unique_ptr<uint8_t[]> made(new uint8_t[kBufferBytes]);
    size_t done = 0;
    int flush = Z_NO_FLUSH;
    do {
        const size_t n = std::min(kPieceWords, count - done);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = word(done + i);
            in[4 * i] = static_cast<uint8_t>(v >> 24);
            in[4 * i + 1] = static_cast<uint8_t>(v >> 16);
            in[4 * i + 2] = static_cast<uint8_t>(v >> 8);
            in[4 * i + 3] = static_cast<uint8_t>(v);
        }
        done += n;
        flush = done == count ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = in.get();
        stream.avail_in = static_cast<uInt>(4 * n);
        do {
            stream.next_out = made.get();
            stream.avail_out = static_cast<uInt>(kBufferBytes);
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(made.get()), kBufferBytes - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
}

float floatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t bitsFromFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A packed value of 1 + e + m bits back to an IEEE single. The exponent is stored biased as that of a
// fraction in [0.5, 1) (one more than IEEE's), so 1.0 is stored with the exponent of IEEE's 2.0 and a
// stored 0 is zero.
float unquantize(uint32_t packed, uint32_t e, uint32_t m)
{
    const uint32_t sign = packed >> (e + m) & 1u;
    const uint32_t exponent = packed >> m & ((1u << e) - 1);
    const uint32_t mantissa = packed & ((1u << m) - 1);
    if (exponent == 0)
        return floatFromBits(sign << 31);
    const int32_t bias = (1 << (e - 1)) - 1;
    const int32_t ieeeExponent = static_cast<int32_t>(exponent) - bias - 1 + 127;
    if (ieeeExponent < 0)
        return floatFromBits(sign << 31);
    if (ieeeExponent >= 255)
        return floatFromBits(sign << 31 | 0x7F7FFFFFu);
    // IEEE exponent 0 keeps its mantissa: a denormal.
    return floatFromBits(sign << 31 | static_cast<uint32_t>(ieeeExponent) << 23 | mantissa << (23 - m));
}

}  // namespace

// libdeflate's is much the faster inflate on the mostly literal octets of floats.
ArrayInflater::ArrayInflater() : decompressor_(libdeflate_alloc_decompressor()) {}

ArrayInflater::~ArrayInflater()
{
    libdeflate_free_decompressor(decompressor_);
}

bool ArrayInflater::inflateExactly(std::string_view deflated, uint8_t* out, size_t size)
{
    size_t taken = 0;
    size_t made = 0;
    return decompressor_ != nullptr &&
           libdeflate_zlib_decompress_ex(decompressor_, deflated.data(), deflated.size(), out, size, &taken,
                                         &made) == LIBDEFLATE_SUCCESS &&
           made == size;
}

ArrayDecodeResult quantizedZlibFloatCount(std::string_view octets, size_t maxValues, size_t& count)
{
    count = 0;
    if (octets.size() < 10)
        return ArrayDecodeResult::kBroken;
    const auto* head = reinterpret_cast<const uint8_t*>(octets.data());
    const uint32_t e = head[0];
    const uint32_t m = head[1];
    const uint64_t packedBytes = bigEndian32(head + 2);
    const uint64_t values = bigEndian32(head + 6);
    if (e < 1 || e > 8 || m > 23 || packedBytes != (values * (1 + e + m) + 7) / 8)
        return ArrayDecodeResult::kBroken;
    if (values > maxValues)
        return ArrayDecodeResult::kTooLarge;
    // Deflate cannot grow data more than about 1032 times: a larger claim is false on its face.
    if (packedBytes > (octets.size() - 10) * 1032 + 64)
        return ArrayDecodeResult::kBroken;
    count = static_cast<size_t>(values);
    return ArrayDecodeResult::kOk;
}

ArrayDecodeResult decodeQuantizedZlibFloats(std::string_view octets, float* out, ArrayInflater* inflater)
{
    if (inflater == nullptr) {
        ArrayInflater own;
        return decodeQuantizedZlibFloats(octets, out, &own);
    }
    size_t count = 0;
    if (quantizedZlibFloatCount(octets, SIZE_MAX, count) != ArrayDecodeResult::kOk)
        return ArrayDecodeResult::kBroken;
    const auto* head = reinterpret_cast<const uint8_t*>(octets.data());
    const uint32_t e = head[0];
    const uint32_t m = head[1];
    const uint32_t width = 1 + e + m;
    const auto packedBytes = static_cast<size_t>(bigEndian32(head + 2));
    if (width == 32) {
        // Whole octets, four to a value: inflated into the values' own room and turned there.
        auto* words = reinterpret_cast<uint8_t*>(out);
        if (!inflater->inflateExactly(octets.substr(10), words, packedBytes))
            return ArrayDecodeResult::kBroken;
        if (e == 8) {
            // As written here: the stored exponent is IEEE's plus one, a stored 0 is zero.
            for (size_t i = 0; i < count; ++i) {
                const uint32_t word = bigEndian32(words + 4 * i);
                out[i] = floatFromBits((word >> 23 & 0xFFu) == 0 ? word & 0x80000000u : word - 0x800000u);
            }
        } else {
            for (size_t i = 0; i < count; ++i)
                out[i] = unquantize(bigEndian32(words + 4 * i), e, m);
        }
        return ArrayDecodeResult::kOk;
    }
    // Fewer bits: the packed values (no more octets than the floats they make) are taken apart.
    const std::unique_ptr<uint8_t[]> packed(new uint8_t[packedBytes]);
    if (!inflater->inflateExactly(octets.substr(10), packed.get(), packedBytes))
        return ArrayDecodeResult::kBroken;
    uint64_t held = 0;
    uint32_t heldBits = 0;
    size_t next = 0;
    for (size_t at = 0; at < packedBytes && next < count; ++at) {
        held = held << 8 | packed[at];
        heldBits += 8;
        if (heldBits >= width) {
            heldBits -= width;
            out[next++] =
                unquantize(static_cast<uint32_t>(held >> heldBits) & ((uint32_t{1} << width) - 1), e, m);
            held &= (uint64_t{1} << heldBits) - 1;
        }
    }
    return next == count ? ArrayDecodeResult::kOk : ArrayDecodeResult::kBroken;
}

ArrayDecodeResult decodeQuantizedZlibFloats(std::string_view octets, size_t maxValues, std::vector<float>& out,
                                            ArrayInflater* inflater)
{
    out.clear();
    size_t count = 0;
    const ArrayDecodeResult result = quantizedZlibFloatCount(octets, maxValues, count);
    if (result != ArrayDecodeResult::kOk)
        return result;
    out.resize(count);
    const ArrayDecodeResult decoded = decodeQuantizedZlibFloats(octets, out.data(), inflater);
    if (decoded != ArrayDecodeResult::kOk)
        out.clear();
    return decoded;
}

ArrayDecodeResult decodeDeltaZlibInts(std::string_view octets, size_t maxValues, IntStorage& storage, size_t& count)
{
    count = 0;
    if (octets.empty())
        return ArrayDecodeResult::kBroken;
    const size_t tuple = static_cast<uint8_t>(octets[0]);
    if (tuple == 0)
        return ArrayDecodeResult::kBroken;
    // The count is not in the header: values go out as their four octets arrive, up to the caller's limit.
    int32_t* out = nullptr;
    size_t capacity = 0;
    bool tooLarge = false;
    bool refused = false;
    uint32_t partial = 0;
    uint32_t partialBytes = 0;
    const auto add = [&](uint32_t delta) {
        const uint32_t base = count >= tuple ? static_cast<uint32_t>(out[count - tuple]) : 0u;
        out[count++] = static_cast<int32_t>(base + delta);
    };
    const bool whole = inflatePieces(octets.substr(1), [&](const uint8_t* data, size_t size) {
        size_t at = 0;
        for (; partialBytes > 0 && partialBytes < 4 && at < size; ++at, ++partialBytes)
            partial = partial << 8 | data[at];
        const size_t coming = (size - at) / 4 + (partialBytes == 4 ? 1 : 0);
        if (count + coming > maxValues) {
            tooLarge = true;
            return false;
        }
        if (count + coming > capacity) {
            capacity = std::min(maxValues, std::max(count + coming, 2 * capacity));
            out = storage.reserve(capacity);
            if (out == nullptr) {
                refused = true;
                return false;
            }
        }
        if (partialBytes == 4) {
            add(partial);
            partial = 0;
            partialBytes = 0;
        }
        for (; at + 4 <= size; at += 4)
            add(bigEndian32(data + at));
        for (; at < size; ++at, ++partialBytes)
            partial = partial << 8 | data[at];
        return true;
    });
    if (tooLarge)
        return ArrayDecodeResult::kTooLarge;
    if (refused || !whole || partialBytes != 0)
        return ArrayDecodeResult::kBroken;
    return ArrayDecodeResult::kOk;
}

ArrayDecodeResult decodeDeltaZlibInts(std::string_view octets, size_t maxValues, std::vector<int32_t>& out)
{
    struct VectorStorage final : IntStorage {
        explicit VectorStorage(std::vector<int32_t>& values) : values(values) {}
        int32_t* reserve(size_t count) override
        {
            values.resize(count);
            return values.data();
        }
        std::vector<int32_t>& values;
    } storage(out);
    out.clear();
    size_t count = 0;
    const ArrayDecodeResult result = decodeDeltaZlibInts(octets, maxValues, storage, count);
    out.resize(result == ArrayDecodeResult::kOk ? count : 0);
    return result;
}

ArrayDecodeResult decodeFastInfosetFloats(int32_t algorithm, std::string_view octets, size_t maxValues,
                                          std::vector<float>& out)
{
    out.clear();
    // Fast Infoset's float algorithm: big-endian IEEE singles.
    if (algorithm != 7 || octets.size() % 4 != 0)
        return ArrayDecodeResult::kBroken;
    if (octets.size() / 4 > maxValues)
        return ArrayDecodeResult::kTooLarge;
    out.resize(octets.size() / 4);
    return decodeFastInfosetFloats(algorithm, octets, out.data());
}

ArrayDecodeResult decodeFastInfosetFloats(int32_t algorithm, std::string_view octets, float* out)
{
    if (algorithm != 7 || octets.size() % 4 != 0)
        return ArrayDecodeResult::kBroken;
    for (size_t i = 0; i < octets.size() / 4; ++i)
        out[i] = floatFromBits(bigEndian32(reinterpret_cast<const uint8_t*>(octets.data()) + 4 * i));
    return ArrayDecodeResult::kOk;
}

ArrayDecodeResult decodeFastInfosetInts(int32_t algorithm, std::string_view octets, size_t maxValues,
                                        std::vector<int32_t>& out)
{
    out.clear();
    const auto* p = reinterpret_cast<const uint8_t*>(octets.data());
    size_t width = 0;
    if (algorithm == 4)
        width = 4;
    else if (algorithm == 3)
        width = 2;
    if (algorithm == 6) {
        // Booleans: four bits of padding count, then one bit per value.
        if (octets.empty())
            return ArrayDecodeResult::kBroken;
        const size_t unused = p[0] >> 4;
        const size_t bits = octets.size() * 8;
        if (bits < 4 + unused)
            return ArrayDecodeResult::kBroken;
        const size_t count = bits - 4 - unused;
        if (count > maxValues)
            return ArrayDecodeResult::kTooLarge;
        out.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const size_t bit = 4 + i;
            out[i] = p[bit >> 3] >> (7 - (bit & 7)) & 1;
        }
        return ArrayDecodeResult::kOk;
    }
    if (width == 0 || octets.size() % width != 0)
        return ArrayDecodeResult::kBroken;
    if (octets.size() / width > maxValues)
        return ArrayDecodeResult::kTooLarge;
    out.resize(octets.size() / width);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = width == 4 ? static_cast<int32_t>(bigEndian32(p + 4 * i))
                            : static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]));
    return ArrayDecodeResult::kOk;
}

std::string encodeQuantizedZlibFloats(const float* values, size_t count)
{
    // Full precision: 1 + 8 + 23 bits, the exponent one more than IEEE's (see unquantize). Denormals and
    // zero keep their mantissa with stored exponent 1 (IEEE 0), which reads back as what was written.
    std::string out;
    out += static_cast<char>(8);
    out += static_cast<char>(23);
    putBigEndian32(out, static_cast<uint32_t>(count * 4));
    putBigEndian32(out, static_cast<uint32_t>(count));
    deflateWords(out, count, [values](size_t i) {
        const uint32_t bits = bitsFromFloat(values[i]);
        const uint32_t exponent = (bits >> 23 & 0xFFu) + 1;
        return exponent > 255 ? (bits & 0x80000000u) | 0x7FFFFFFFu : bits + 0x800000u;
    });
    return out;
}

std::string encodeDeltaZlibInts(const int32_t* values, size_t count, int32_t tupleWidth)
{
    const auto tuple = static_cast<size_t>(tupleWidth < 1 ? 1 : tupleWidth > 255 ? 255 : tupleWidth);
    std::string out(1, static_cast<char>(tuple));
    deflateWords(out, count, [values, tuple](size_t i) {
        const uint32_t base = i >= tuple ? static_cast<uint32_t>(values[i - tuple]) : 0u;
        return static_cast<uint32_t>(values[i]) - base;
    });
    return out;
}

}  // namespace xiot
