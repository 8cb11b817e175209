#include "platform/xiot/X3DArrayCodec.h"

#include <cstring>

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

// Inflates exactly size bytes; false when the stream is broken or holds another amount.
bool inflateExactly(std::string_view deflated, size_t size, std::vector<uint8_t>& out)
{
    out.resize(size);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    uint8_t spare = 0;
    size_t produced = 0;
    size_t consumed = 0;
    int status = Z_OK;
    // zlib counts in uInt: feed and drain in pieces.
    constexpr size_t kPiece = size_t{1} << 30;
    while (status == Z_OK) {
        const size_t inLeft = deflated.size() - consumed;
        stream.avail_in = static_cast<uInt>(std::min(inLeft, kPiece));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data() + consumed));
        const bool outFull = produced == size;
        // Past the expected size one spare byte tells a stream that holds more.
        stream.next_out = outFull ? &spare : out.data() + produced;
        stream.avail_out = outFull ? 1u : static_cast<uInt>(std::min(size - produced, kPiece));
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        status = inflate(&stream, Z_NO_FLUSH);
        consumed += inBefore - stream.avail_in;
        const size_t made = outBefore - stream.avail_out;
        if (outFull && made > 0) {
            status = Z_DATA_ERROR;
            break;
        }
        produced += outFull ? 0 : made;
        if (status == Z_BUF_ERROR && inBefore == stream.avail_in && outBefore == stream.avail_out)
            break;
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END && produced == size;
}

std::string deflateAll(const uint8_t* data, size_t size)
{
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::string out(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, data, static_cast<uLong>(size), Z_BEST_COMPRESSION) !=
        Z_OK)
        return {};
    out.resize(bound);
    return out;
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

ArrayDecodeResult decodeQuantizedZlibFloats(std::string_view octets, size_t maxValues, std::vector<float>& out)
{
    out.clear();
    if (octets.size() < 10)
        return ArrayDecodeResult::kBroken;
    const auto* head = reinterpret_cast<const uint8_t*>(octets.data());
    const uint32_t e = head[0];
    const uint32_t m = head[1];
    const uint64_t packedBytes = bigEndian32(head + 2);
    const uint64_t count = bigEndian32(head + 6);
    const uint32_t width = 1 + e + m;
    if (e < 1 || e > 8 || m > 23 || packedBytes != (count * width + 7) / 8)
        return ArrayDecodeResult::kBroken;
    if (count > maxValues)
        return ArrayDecodeResult::kTooLarge;
    // Deflate cannot grow data more than about 1032 times: a larger claim is false on its face.
    if (packedBytes > (octets.size() - 10) * 1032 + 64)
        return ArrayDecodeResult::kBroken;
    std::vector<uint8_t> packed;
    if (!inflateExactly(octets.substr(10), static_cast<size_t>(packedBytes), packed))
        return ArrayDecodeResult::kBroken;
    out.resize(static_cast<size_t>(count));
    uint64_t bit = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t value = 0;
        for (uint32_t k = 0; k < width; ++k, ++bit)
            value = value << 1 | (packed[bit >> 3] >> (7 - (bit & 7)) & 1u);
        out[i] = unquantize(value, e, m);
    }
    return ArrayDecodeResult::kOk;
}

ArrayDecodeResult decodeDeltaZlibInts(std::string_view octets, size_t maxValues, std::vector<int32_t>& out)
{
    out.clear();
    if (octets.empty())
        return ArrayDecodeResult::kBroken;
    const size_t tuple = static_cast<uint8_t>(octets[0]);
    if (tuple == 0)
        return ArrayDecodeResult::kBroken;
    // The count is not in the header: inflate in bounded steps up to the caller's limit.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return ArrayDecodeResult::kBroken;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data() + 1));
    stream.avail_in = static_cast<uInt>(std::min<size_t>(octets.size() - 1, uInt(-1)));
    std::vector<uint8_t> bytes;
    const size_t limit = maxValues * 4;
    int status = Z_OK;
    while (status == Z_OK) {
        const size_t have = bytes.size();
        const size_t step = std::max<size_t>(4096, have);
        if (have >= limit + 4) {
            inflateEnd(&stream);
            return ArrayDecodeResult::kTooLarge;
        }
        bytes.resize(std::min(have + step, limit + 4));
        stream.next_out = bytes.data() + have;
        stream.avail_out = static_cast<uInt>(bytes.size() - have);
        status = inflate(&stream, Z_NO_FLUSH);
        bytes.resize(bytes.size() - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || bytes.size() % 4 != 0)
        return ArrayDecodeResult::kBroken;
    if (bytes.size() / 4 > maxValues)
        return ArrayDecodeResult::kTooLarge;
    out.resize(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto delta = static_cast<int32_t>(bigEndian32(bytes.data() + 4 * i));
        const uint32_t base = i >= tuple ? static_cast<uint32_t>(out[i - tuple]) : 0u;
        out[i] = static_cast<int32_t>(base + static_cast<uint32_t>(delta));
    }
    return ArrayDecodeResult::kOk;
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
    for (size_t i = 0; i < out.size(); ++i)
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
    std::vector<uint8_t> packed(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = bitsFromFloat(values[i]);
        const uint32_t sign = bits >> 31;
        uint32_t exponent = (bits >> 23 & 0xFFu) + 1;
        uint32_t mantissa = bits & 0x7FFFFFu;
        if (exponent > 255) {
            exponent = 255;
            mantissa = 0x7FFFFFu;
        }
        const uint32_t word = sign << 31 | exponent << 23 | mantissa;
        for (uint32_t k = 0; k < 4; ++k)
            packed[4 * i + k] = static_cast<uint8_t>(word >> (24 - 8 * k));
    }
    std::string out;
    out += static_cast<char>(8);
    out += static_cast<char>(23);
    putBigEndian32(out, static_cast<uint32_t>(packed.size()));
    putBigEndian32(out, static_cast<uint32_t>(count));
    out += deflateAll(packed.data(), packed.size());
    return out;
}

std::string encodeDeltaZlibInts(const int32_t* values, size_t count, int32_t tupleWidth)
{
    const auto tuple = static_cast<size_t>(tupleWidth < 1 ? 1 : tupleWidth > 255 ? 255 : tupleWidth);
    std::string deltas;
    deltas.reserve(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t base = i >= tuple ? static_cast<uint32_t>(values[i - tuple]) : 0u;
        putBigEndian32(deltas, static_cast<uint32_t>(values[i]) - base);
    }
    std::string out(1, static_cast<char>(tuple));
    out += deflateAll(reinterpret_cast<const uint8_t*>(deltas.data()), deltas.size());
    return out;
}

}  // namespace xiot
