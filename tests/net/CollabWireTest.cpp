// The collaboration wire below the client: zero-run framing, varints, tokens, field values and text.

#include "net/CFieldValue.h"
#include "net/CFrameDecoder.h"
#include "net/CFrameEscaping.h"
#include "net/CInputAssocs.h"
#include "net/CMessageReader.h"
#include "net/CMessageWriter.h"
#include "net/COutputAssocs.h"
#include "net/CScaledAxis.h"
#include "net/CTokenList.h"
#include "net/CWireText.h"
#include "support/CollabTestServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes escaped(const Bytes& in)
{
    Bytes out(in.size() + in.size() / 2 + 1);
    out.resize(escapeZeroRuns(in.data(), in.size(), out.data()));
    return out;
}

TEST(CollabWireTest, ZeroRunsEscapeAndComeBack)
{
    struct Case {
        Bytes in;
        Bytes out;
    };
    const Case cases[] = {
        {{0x65, 0x00, 0x00, 0x07}, {0x65, 0x00, 0x02, 0x07}},
        {Bytes(31, 0), {0x00, 0x1F}},
        {Bytes(32, 0), {0x00, 0x1F, 0x00, 0x01}},
        {{0x41, 0x00}, {0x41, 0x00, 0x01}},
        {{0x00, 0x41, 0x00}, {0x00, 0x01, 0x41, 0x00, 0x01}},
        {{0x41, 0x42}, {0x41, 0x42}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped(c.in), c.out);
        EXPECT_EQ(collabtest::CollabTestServer::escape(c.in), c.out);
        Bytes back(kMaxWireMessage);
        size_t length = 0;
        ASSERT_EQ(unescapeZeroRuns(c.out.data(), c.out.size(), back.data(), back.size(), length),
                  CUnescapeResult::Done);
        back.resize(length);
        EXPECT_EQ(back, c.in);
    }
    // The worst case, a zero after every other byte, stays within the send buffer.
    Bytes alternating(kMaxWireMessage);
    for (size_t i = 0; i < alternating.size(); i += 2)
        alternating[i] = 1;
    EXPECT_LE(escaped(alternating).size() + 2, kMaxWireFrame);
}

// Decodes raw frames (whose contents are enciphered with the server's keys) as a client receives them.
struct DecodeRun {
    std::deque<CIncoming> queue;
    bool attention = false;
};

DecodeRun decode(CFrameDecoder& decoder, const Bytes& raw)
{
    DecodeRun run;
    size_t at = 0;
    while (at < raw.size() && (run.queue.empty() || run.queue.back().status == 0)) {
        const size_t chunk = std::min(raw.size() - at, decoder.freeBytes());
        std::copy(raw.begin() + at, raw.begin() + at + chunk, decoder.freeSpace());
        at += chunk;
        run.attention = decoder.added(chunk, collabtest::testKeys(), run.queue) || run.attention;
    }
    return run;
}

Bytes serverFrame(Bytes message, uint8_t last = 0)
{
    const CCipherKeys keys = collabtest::testKeys();
    message.push_back(0x33);
    message.push_back(last);
    collabtest::cfb(true, keys.receiveKey, keys.receiveIV, message.data(), message.size());
    Bytes frame = escaped(message);
    frame.push_back(0);
    frame.push_back(0);
    return frame;
}

TEST(CollabWireTest, FrameDecoderQueuesMessagesAndFramingFaults)
{
    CFrameDecoder decoder;
    // Two frames, the second split across reads, the first with the attention flag.
    Bytes both = serverFrame({'J', 0, 0}, 0x02);
    const Bytes second = serverFrame({'P', 1, 2, 3});
    both.insert(both.end(), second.begin(), second.end() - 3);
    DecodeRun run = decode(decoder, both);
    ASSERT_EQ(run.queue.size(), 1u);
    EXPECT_EQ(run.queue[0].message, (Bytes{'J', 0, 0}));
    EXPECT_TRUE(run.attention);
    run = decode(decoder, Bytes(second.end() - 3, second.end()));
    ASSERT_EQ(run.queue.size(), 1u);
    EXPECT_EQ(run.queue[0].message, (Bytes{'P', 1, 2, 3}));
    EXPECT_FALSE(run.attention);
    EXPECT_EQ(decoder.held(), 0u);

    struct Fault {
        const char* name;
        Bytes raw;
        int32_t status;
    };
    Bytes tooLong(kMaxWireMessage + 1, 0x41);
    tooLong.insert(tooLong.end(), {0, 0});
    const Fault faults[] = {
        {"run length 33", {0x41, 0x00, 0x21, 0x41, 0x00, 0x00}, 3},
        {"frame of two bytes", {0x41, 0x42, 0x00, 0x00}, 3},
        {"message past 10240 bytes", tooLong, 5},
        {"no frame end in a full buffer", Bytes(CFrameDecoder::kReceiveBufferSize, 0x41), 5},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        CFrameDecoder fresh;
        run = decode(fresh, fault.raw);
        ASSERT_EQ(run.queue.size(), 1u);
        EXPECT_EQ(run.queue[0].status, fault.status);
    }
    // One byte short of a full buffer waits for more.
    CFrameDecoder waiting;
    EXPECT_TRUE(decode(waiting, Bytes(CFrameDecoder::kReceiveBufferSize - 1, 0x41)).queue.empty());
}

// A writer and reader pair over one client's tables.
struct Tables {
    CTokenList list;
    CInputAssocs a{list};
    CInputAssocs b{list};
    COutputAssocs output{list};

    CMessageReader reader(const Bytes& message) { return CMessageReader(message, a, b); }
};

TEST(CollabWireTest, VarintsUseTheFewestBytesAndReadBack)
{
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {300, {0x82, 0x2C}},
        {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
        {1u << 28, {0x81, 0x80, 0x80, 0x80, 0x00}},
        {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        Tables tables;
        CMessageWriter writer('x', tables.output);
        writer.putVarUInt(c.value);
        Bytes expected{'x'};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(writer.bytes(), expected) << c.value;
        CMessageReader reader = tables.reader(expected);
        EXPECT_EQ(reader.getVarUInt(), c.value);
        EXPECT_FALSE(reader.malformed());
    }
    Tables tables;
    CMessageReader nonMinimal = tables.reader({'x', 0x80, 0x81, 0x00});
    EXPECT_EQ(nonMinimal.getVarUInt(), 128u);
    EXPECT_FALSE(nonMinimal.malformed());
    CMessageReader pastThirtyTwoBits = tables.reader({'x', 0x90, 0x80, 0x80, 0x80, 0x00});
    pastThirtyTwoBits.getVarUInt();
    EXPECT_TRUE(pastThirtyTwoBits.malformed());
    CMessageReader cutOff = tables.reader({'x', 0x81});
    cutOff.getVarUInt();
    EXPECT_TRUE(cutOff.malformed());
}

TEST(CollabWireTest, TokensAreDefinedOnceAndReadFromTheTableTheTypeChooses)
{
    Tables tables;
    CMessageWriter writer('e', tables.output);
    writer.putTokenByName(GString(L"name"));
    writer.putTokenByName(GString(L"name"));
    writer.putTokenByName(GString(L"other"));
    EXPECT_EQ(writer.bytes(), (Bytes{'e', 0, 1, 'n', 'a', 'm', 'e', 0, 1, 0, 2, 'o', 't', 'h', 'e', 'r', 0}));

    // A message that is not sent gives its numbers back.
    CMessageWriter dropped('e', tables.output);
    dropped.putTokenByName(GString(L"third"));
    dropped.abandon();
    CMessageWriter next('e', tables.output);
    next.putTokenByName(GString(L"fourth"));
    EXPECT_EQ(next.bytes()[2], 3);

    tables.output.reset();
    CMessageWriter afterReset('e', tables.output);
    afterReset.putTokenByName(GString(L"other"));
    EXPECT_EQ(afterReset.bytes(), (Bytes{'e', 0, 1, 'o', 't', 'h', 'e', 'r', 0}));

    // Bit 7 of the type chooses table B; the end marker ends a list; 0 m name defines.
    CMessageReader first = tables.reader({'L' | 0x80, 0, 5, 'd', 'o', 'o', 'r', 0, 5, 0, 0});
    EXPECT_EQ(first.type(), 'L');
    EXPECT_EQ(first.getToken()->name(), GString(L"door"));
    EXPECT_EQ(first.getToken()->name(), GString(L"door"));
    EXPECT_EQ(first.getToken(), nullptr);
    EXPECT_FALSE(first.malformed());
    EXPECT_EQ(tables.b.at(5)->name(), GString(L"door"));
    EXPECT_EQ(tables.a.at(5), nullptr);

    struct Malformed {
        const char* name;
        Bytes message;
    };
    const Malformed cases[] = {
        {"unknown number", {'e', 7}},
        {"number of the other table", {'e', 5}},
        {"end marker where a token is required", {'e', 0, 0}},
        {"definition as 65536", {'e', 0, 0x84, 0x80, 0x00, 'x', 0}},
        {"definition as 70000", {'e', 0, 0x84, 0xA2, 0x70, 'x', 0}},
    };
    for (const Malformed& c : cases) {
        CMessageReader reader = tables.reader(c.message);
        reader.getRequiredToken();
        EXPECT_TRUE(reader.malformed()) << c.name;
    }
    CMessageReader largest = tables.reader({'e', 0, 0x83, 0xFF, 0x7F, 'x', 0});
    EXPECT_NE(largest.getRequiredToken(), nullptr);
}

TEST(CollabWireTest, RedefinedNamesDoNotPileUpInTheTokenList)
{
    Tables tables;
    for (uint32_t i = 0; i < 1000; ++i)
        tables.b.define(1, GString::fromFormat(32, L"name%u", i));
    EXPECT_EQ(tables.list.size(), 1u);
}

CFieldValue roundTrip(const CFieldValue& value, int32_t version, Bytes* wire = nullptr)
{
    Tables tables;
    CMessageWriter writer('e', tables.output);
    EXPECT_TRUE(encodeValue(writer, value, version));
    if (wire != nullptr)
        *wire = Bytes(writer.bytes().begin() + 1, writer.bytes().end());
    CMessageReader reader = tables.reader(writer.bytes());
    CFieldValue back;
    EXPECT_TRUE(decodeValue(reader, back, version));
    EXPECT_EQ(reader.remaining(), 0u);
    return back;
}

TEST(CollabWireTest, FieldValuesKeepTheirWireLayout)
{
    CFieldValue bools;
    bools.type = CWireType::kMFBool;
    bools.count = 9;
    bools.bools = {1, 0, 0, 0, 0, 0, 0, 1, 1};
    Bytes wire;
    CFieldValue back = roundTrip(bools, 4, &wire);
    EXPECT_EQ(wire, (Bytes{2, 9, 0, 0x81, 0x01}));
    EXPECT_EQ(back.bools, bools.bools);

    CFieldValue none;
    none.type = CWireType::kMFBool;
    none.count = 0;
    roundTrip(none, 4, &wire);
    EXPECT_EQ(wire, (Bytes{2, 0, 0}));

    CFieldValue zeroAxis;
    zeroAxis.type = CWireType::kSFRotation;
    zeroAxis.count = 1;
    back = roundTrip(zeroAxis, 4, &wire);
    EXPECT_EQ(wire, (Bytes{17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(back.floats[3], 0.0f);

    CFieldValue rotations;
    rotations.type = CWireType::kMFRotation;
    rotations.count = 2;
    rotations.floatArray = {0, 2, 0, 1.5f, 1, 0, 0, -0.5f};
    back = roundTrip(rotations, 4);
    const std::vector<float> expected{0, 1, 0, 1.5f, -1, 0, 0, 0.5f};
    ASSERT_EQ(back.floatArray.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(back.floatArray[i], expected[i], 1e-6) << i;

    CFieldValue texts;
    texts.type = CWireType::kMFString;
    texts.count = 2;
    const wchar_t wide[] = {L'a', static_cast<wchar_t>(0x1F600), L'\u00e9', 0};
    texts.texts = {GString(wide), GString(L"")};
    back = roundTrip(texts, 4, &wire);
    EXPECT_EQ(wire, (Bytes{20, 2, 0, 'a', 0xF0, 0x9F, 0x98, 0x80, 0xC3, 0xA9, 0, 0}));
    EXPECT_EQ(back.texts, texts.texts);

    CFieldValue vectors;
    vectors.type = CWireType::kMFVec3d;
    vectors.count = 1;
    vectors.doubleArray = {1.5, -2, 1e300};
    EXPECT_EQ(roundTrip(vectors, 4).doubleArray, vectors.doubleArray);

    CFieldValue raw;
    raw.type = CWireType::kRaw;
    raw.raw = {0, 1, 2};
    EXPECT_EQ(roundTrip(raw, 3, &wire).raw, raw.raw);
    EXPECT_EQ(wire, (Bytes{35, 3, 0, 1, 2}));
}

TEST(CollabWireTest, ValuesTheWireDoesNotCarryAreRefusedBothWays)
{
    struct Case {
        uint8_t type;
        int32_t version;
    };
    for (const Case c : {Case{0, 4}, Case{11, 4}, Case{12, 4}, Case{15, 4}, Case{16, 4}, Case{36, 4}, Case{35, 2}}) {
        Tables tables;
        CFieldValue value;
        value.type = c.type;
        CMessageWriter writer('e', tables.output);
        EXPECT_FALSE(encodeValue(writer, value, c.version)) << int(c.type);
        EXPECT_FALSE(writer.valid());

        CMessageReader reader = tables.reader({'e', c.type, 0, 0, 0, 0});
        CFieldValue back;
        EXPECT_FALSE(decodeValue(reader, back, c.version)) << int(c.type);
        EXPECT_FALSE(reader.malformed());
    }
    // Counts past what the message holds are malformed before anything is sized by them.
    Tables tables;
    CMessageReader reader = tables.reader({'e', CWireType::kMFDouble, 0xFF, 0xFF, 1, 2, 3});
    CFieldValue back;
    EXPECT_FALSE(decodeValue(reader, back, 4));
    EXPECT_TRUE(reader.malformed());
    EXPECT_TRUE(back.doubleArray.empty());

    CFieldValue tooMany;
    tooMany.type = CWireType::kMFInt32;
    tooMany.count = 65536;
    tooMany.intArray.resize(65536);
    CMessageWriter writer('e', tables.output);
    EXPECT_FALSE(encodeValue(writer, tooMany, 4));
}

TEST(CollabWireTest, Utf8ConversionsRefuseWhatPeersMustNotSend)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"ascii", "abc", true},
        {"two bytes", "\xC3\xA9", true},
        {"outside the plane", "\xF0\x9F\x98\x80", true},
        {"largest accepted", "\xF4\x8F\xBF\xBD", true},
        {"over-long zero", std::string("\xC0\x80", 2), false},
        {"over-long slash", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above 10FFFD", "\xF4\x8F\xBF\xBE", false},
        {"above 10FFFF", "\xF4\x90\x80\x80", false},
        {"cut off", "\xE2\x82", false},
        {"stray continuation", "\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
    };
    for (const Case& c : cases) {
        GString wide;
        EXPECT_EQ(wideFromUtf8(c.bytes.data(), c.bytes.size(), wide), c.accepted) << c.name;
        std::string back;
        if (c.accepted) {
            EXPECT_TRUE(utf8FromWide(wide.text(), back));
            EXPECT_EQ(back, c.bytes) << c.name;
        }
    }

    std::string utf8;
    const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D),
                            static_cast<wchar_t>(0xDE00), 0};
    EXPECT_TRUE(utf8FromWide(pair, utf8));
    EXPECT_EQ(utf8, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    for (const std::vector<wchar_t>& lone :
         {std::vector<wchar_t>{static_cast<wchar_t>(0xDE00), 0}, std::vector<wchar_t>{static_cast<wchar_t>(0xD83D), 0},
          std::vector<wchar_t>{static_cast<wchar_t>(0xD83D), L'a', 0}}) {
        EXPECT_FALSE(utf8FromWide(lone.data(), utf8));
    }
}

TEST(CollabWireTest, ScaledAxesCarryTheAngleInTheirLength)
{
    Rotation rotation{};
    rotation.set(0, 0, 2, 1.5f);
    const Point3<float> scaled = rotationToScaledAxis(rotation);
    EXPECT_FLOAT_EQ(scaled.z, 1.5f);
    const Rotation back = scaledAxisToRotation(scaled);
    EXPECT_FLOAT_EQ(back.z, 1);
    EXPECT_FLOAT_EQ(back.angle, 1.5f);

    rotation.set(0, 0, 0, 2);
    const Point3<float> zero = rotationToScaledAxis(rotation);
    EXPECT_EQ(zero.x + zero.y + zero.z, 0.0f);
    const Rotation still = scaledAxisToRotation(zero);
    EXPECT_EQ(still.angle, 0.0f);
    EXPECT_FALSE(std::isnan(still.x));
}

}  // namespace
