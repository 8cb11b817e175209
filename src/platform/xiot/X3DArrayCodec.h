#pragma once

// The X3D encoding algorithms for number arrays: quantized-zlib floats (sign, exponent and mantissa bits
// packed, then deflated) and delta-zlib integers (differences to the value one tuple back, deflated), and
// Fast Infoset's own float, integer and boolean algorithms. Decoders stop at maxValues values: a document
// claims its counts, and the caller bounds what it will hold.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_decompressor;

namespace xiot {

enum class ArrayDecodeResult : int32_t { kOk, kBroken, kTooLarge };

// The caller's storage for integers whose count is known only once they are all decoded.
class IntStorage {
public:
    // Room for count values in all, those already placed kept; null when there is none.
    virtual int32_t* reserve(size_t count) = 0;

protected:
    ~IntStorage() = default;
};

// What inflating one document's arrays shares, set up once rather than per array (most arrays are a few
// numbers).
class ArrayInflater {
public:
    ArrayInflater();
    ~ArrayInflater();
    ArrayInflater(const ArrayInflater&) = delete;
    ArrayInflater& operator=(const ArrayInflater&) = delete;

    // Inflates a whole zlib stream into out in one call; false unless it makes exactly size octets.
    bool inflateExactly(std::string_view deflated, uint8_t* out, size_t size);

private:
    libdeflate_decompressor* decompressor_;
};

// Header: exponent bits (1 to 8), mantissa bits (0 to 23), packed byte count and value count (both big-endian
// 32 bits), then the deflated packed bits, most significant first.
// Without an inflater, one is set up for the call.
ArrayDecodeResult decodeQuantizedZlibFloats(std::string_view octets, size_t maxValues, std::vector<float>& out,
                                            ArrayInflater* inflater = nullptr);
// The values the header claims, checked against maxValues and the octets, without decoding them.
ArrayDecodeResult quantizedZlibFloatCount(std::string_view octets, size_t maxValues, size_t& count);
// Decodes into out, which has room for the count the header claims.
ArrayDecodeResult decodeQuantizedZlibFloats(std::string_view octets, float* out, ArrayInflater* inflater = nullptr);
// Header: the tuple width (1 to 255), then deflated big-endian 32-bit differences.
ArrayDecodeResult decodeDeltaZlibInts(std::string_view octets, size_t maxValues, std::vector<int32_t>& out);
// The same into storage grown as the values arrive; count: the values placed.
ArrayDecodeResult decodeDeltaZlibInts(std::string_view octets, size_t maxValues, IntStorage& storage, size_t& count);
// Fast Infoset's float (7), int (4), short (3) and boolean (6) algorithms; false for other indexes.
ArrayDecodeResult decodeFastInfosetFloats(int32_t algorithm, std::string_view octets, size_t maxValues,
                                          std::vector<float>& out);
// The float algorithm into room for octets.size() / 4 values.
ArrayDecodeResult decodeFastInfosetFloats(int32_t algorithm, std::string_view octets, float* out);
ArrayDecodeResult decodeFastInfosetInts(int32_t algorithm, std::string_view octets, size_t maxValues,
                                        std::vector<int32_t>& out);

// Full precision (8 exponent bits, 23 mantissa bits): what is read back is what was written.
std::string encodeQuantizedZlibFloats(const float* values, size_t count);
std::string encodeDeltaZlibInts(const int32_t* values, size_t count, int32_t tupleWidth);

}  // namespace xiot
