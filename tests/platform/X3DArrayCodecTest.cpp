/*
 * Sends float and integer lists through the two zlib-based array encodings and back, then gives
 * the decoders altered octets and checks how they refuse them. Each decode takes the largest value
 * count the caller accepts: a list past it is kTooLarge, and octets that do not hold together are
 * kBroken. The last test looks up names, ids and algorithms in the X3D vocabulary, where an
 * algorithm number depends on the URI it comes with.
 */
#include "platform/xiot/X3DArrayCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/xiot/FastInfosetDecoder.h"
#include "platform/xiot/X3DTypes.h"

namespace {

using namespace xiot;

TEST(X3DArrayCodecTest, ArraysReadBackAsWritten)
{
    // Includes both zeros, 1e-40f, which lies below the normal float range, and 3e38f near its
    // top. The comparison is exact, so nothing may be rounded away.
    const std::vector<float> floats = {0.0f, -0.0f, 1.0f, -2.5f, 3.14159274f, 1e-30f, 1e-40f, 3e38f, -7e-3f};
    std::vector<float> back;
    const std::string encoded = encodeQuantizedZlibFloats(floats.data(), floats.size());
    ASSERT_EQ(decodeQuantizedZlibFloats(encoded, 100, back), ArrayDecodeResult::kOk);
    ASSERT_EQ(back.size(), floats.size());
    for (size_t i = 0; i < floats.size(); ++i) {
        EXPECT_EQ(back[i], floats[i]) << i;
        // 0.0f == -0.0f is true, so the comparison above would let a lost sign through.
        EXPECT_EQ(std::signbit(back[i]), std::signbit(floats[i])) << i;
    }

    // The neighbours min and max differ by 2^32 - 1, which does not fit an int32_t, so 32-bit
    // differences have to wrap and wrap back. Eleven values also leave an incomplete last group
    // for tuples of 3 and of 4.
    const std::vector<int32_t> ints = {0, 1, 2, -1, 2, 3, 0, -1, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max(), 5};
    for (const int32_t tuple : {1, 3, 4}) {
        std::vector<int32_t> intsBack;
        ASSERT_EQ(decodeDeltaZlibInts(encodeDeltaZlibInts(ints.data(), ints.size(), tuple), 100, intsBack),
                  ArrayDecodeResult::kOk);
        EXPECT_EQ(intsBack, ints) << tuple;
    }
}

// Lists longer than the codec's pieces (16384 values deflated at a time, 64 KB inflated) read back whole, and
// integers, whose count the layout does not state, stop at the caller's limit.
TEST(X3DArrayCodecTest, LongArraysReadBackAcrossPieces)
{
    // Leaves a partial last piece: 6 * 16384 = 98304, and 1699 values remain. It is no multiple of
    // 4 either, so the last integer group has three members.
    constexpr size_t kCount = 100003;
    std::vector<float> floats(kCount);
    std::vector<int32_t> ints(kCount);
    uint32_t seed = 12345;
    for (size_t i = 0; i < kCount; ++i) {
        seed = seed * 1664525u + 1013904223u;
        floats[i] = static_cast<float>(static_cast<int32_t>(seed)) * 1e-6f;
        ints[i] = i % 4 == 3 ? -1 : static_cast<int32_t>(i / 4 + i % 4 + (seed >> 28));
    }
    std::vector<float> floatsBack;
    ASSERT_EQ(decodeQuantizedZlibFloats(encodeQuantizedZlibFloats(floats.data(), kCount), kCount, floatsBack),
              ArrayDecodeResult::kOk);
    EXPECT_EQ(floatsBack, floats);
    const std::string deltas = encodeDeltaZlibInts(ints.data(), kCount, 4);
    std::vector<int32_t> intsBack;
    ASSERT_EQ(decodeDeltaZlibInts(deltas, kCount, intsBack), ArrayDecodeResult::kOk);
    EXPECT_EQ(intsBack, ints);
    // A limit one below the real count already refuses the list, and the vector, still full from
    // the decode before, has to come back empty.
    EXPECT_EQ(decodeDeltaZlibInts(deltas, kCount - 1, intsBack), ArrayDecodeResult::kTooLarge);
    EXPECT_TRUE(intsBack.empty());
}

// Values written by another writer at fewer bits: 1 sign, 8 exponent (that of a fraction in [0.5, 1)) and
// 2 mantissa bits, three values 4 4 20.
TEST(X3DArrayCodecTest, ShortQuantizedValuesRead)
{
    // The length is given because the octets contain zeros, at which a plain literal would end.
    // Three values of 1 + 8 + 2 = 11 bits take 33 bits, so they reach into a fifth octet.
    const std::string octets("\x08\x02\x00\x00\x00\x05\x00\x00\x00\x03\x78\xda\x73\xe8\x10\x64\x6b\x00\x00\x04\x24\x01\x60",
                             23);
    std::vector<float> back;
    ASSERT_EQ(decodeQuantizedZlibFloats(octets, 10, back), ArrayDecodeResult::kOk);
    EXPECT_EQ(back, (std::vector<float>{2, 2, 10}));
}

TEST(X3DArrayCodecTest, HostileHeadersAreRefused)
{
    const std::vector<float> floats(1000, 1.0f);
    const std::string good = encodeQuantizedZlibFloats(floats.data(), floats.size());
    std::string wrongCount = good;
    // Octet 9 is the low one of the count: 1000 is 0x3E8 and becomes 0x301 = 769. That is under
    // the limit of 5000, so the mismatch causes the refusal, not the limit.
    wrongCount[9] = '\x01';
    std::string hugeClaim = good;
    // Both 32-bit header fields become 0x7F7F7F7F, about 2.1 billion. With a 64-bit size_t the
    // limit passed for this case is larger still, so kTooLarge would be the wrong answer.
    for (int i = 2; i < 10; ++i)
        hugeClaim[i] = '\x7f';
    std::string badStream = good;
    // Ten header octets and the two of the zlib header come first, so this inverts the first octet
    // of compressed data.
    badStream[12] = static_cast<char>(~badStream[12]);
    const struct {
        const char* what;
        std::string octets;
        size_t maxValues;
        ArrayDecodeResult expected;
    } cases[] = {
        {"within the limit", good, 1000, ArrayDecodeResult::kOk},
        {"past the caller's limit", good, 999, ArrayDecodeResult::kTooLarge},
        {"a count that does not match the bytes", wrongCount, 5000, ArrayDecodeResult::kBroken},
        {"counts far past what the stream can inflate to", hugeClaim, size_t(-1) / 8, ArrayDecodeResult::kBroken},
        {"a broken stream", badStream, 5000, ArrayDecodeResult::kBroken},
        {"a header cut short", good.substr(0, 7), 5000, ArrayDecodeResult::kBroken},
        {"exponent bits out of range", std::string("\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10), 10,
         ArrayDecodeResult::kBroken},
    };
    for (const auto& c : cases) {
        std::vector<float> out;
        EXPECT_EQ(decodeQuantizedZlibFloats(c.octets, c.maxValues, out), c.expected) << c.what;
        EXPECT_LE(out.size(), c.maxValues) << c.what;
    }
    const std::vector<int32_t> ints(5000, 7);
    const std::string deltas = encodeDeltaZlibInts(ints.data(), ints.size(), 1);
    std::vector<int32_t> out;
    EXPECT_EQ(decodeDeltaZlibInts(deltas, 4999, out), ArrayDecodeResult::kTooLarge);
    EXPECT_EQ(decodeDeltaZlibInts(std::string("\x00", 1) + deltas.substr(1), 5000, out), ArrayDecodeResult::kBroken);
    // A zlib stream ends in a four-octet checksum, so cutting five takes compressed data as well.
    EXPECT_EQ(decodeDeltaZlibInts(deltas.substr(0, deltas.size() - 5), 5000, out), ArrayDecodeResult::kBroken);
}

// The fixed ids of the vocabulary, and the names the older and newer vocabulary URIs share.
TEST(X3DTypesTest, FixedIdsNameTheirElementsAndAttributes)
{
    // Elements and attributes are numbered separately: 0 is both DEF and Shape, so each case says
    // which table to ask.
    const struct {
        int32_t id;
        const char* name;
        bool element;
    } cases[] = {
        {0, "DEF", false},          {1, "USE", false},       {2, "containerField", false},
        {7, "name", false},         {8, "value", false},     {21, "url", false},
        {55, "accessType", false},  {90, "content", false},  {225, "nodeField", false},
        {241, "protoField", false}, {304, "type", false},    {327, "zSpacing", false},
        {0, "Shape", true},         {13, "ROUTE", true},     {56, "ExternProtoDeclare", true},
        {76, "IS", true},           {140, "connect", true},  {141, "field", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.element ? X3DTypes::getElementByID(c.id) : X3DTypes::getAttributeByID(c.id), c.name);
        EXPECT_EQ(c.element ? X3DTypes::getElementID(c.name) : X3DTypes::getAttributeID(c.name), c.id);
    }
    EXPECT_TRUE(X3DTypes::getAttributeByID(X3DTypes::attributeCount()).empty());
    for (const char* uri : {"urn:external-vocabulary", "urn:web3d:x3d:fi-vocabulary-3.2",
                            "urn:web3d:x3d:fi-vocabulary-3.3"})
        EXPECT_EQ(X3DTypes::vocabulary(uri), X3DTypes::vocabulary(X3DTypes::kVocabularyUri)) << uri;
    EXPECT_EQ(X3DTypes::vocabulary("urn:other"), nullptr);
    // The same encoding is 35 under one URI and 34 under the other, so the number has to be read
    // together with its URI.
    EXPECT_EQ(X3DTypes::algorithm("urn:external-vocabulary", 35), X3DAlgorithm::kQuantizedZlibFloatArray);
    EXPECT_EQ(X3DTypes::algorithm(X3DTypes::kVocabularyUri, 34), X3DAlgorithm::kQuantizedZlibFloatArray);
    EXPECT_EQ(X3DTypes::algorithm(X3DTypes::kVocabularyUri, 33), X3DAlgorithm::kDeltaZlibIntArray);
}

}  // namespace
